	.dw C1, 3
	and reg[7], L0
	xjmp L2
	.odd
	xjmp L2
	.if %11
C2: EQU 300
C3: equ 12h
	xcall L3
	.else
L0:
	.dbfile gen.c
	.dbstruct 0 pt
	.dbfield x I
	.dbfield y I
	.dbend
	.dbsym e cnt L14 I

	.endif
	.blkb 2500
L8:	.byte 1
L1:	nop
	.db L14, L9, E0
	asl A
	.blkb 0x10
L9:	dec [X+L5]
.6:	dec [X+1]
.9:	inc A
	.ifndef .9
	inc X
	.endif
	.ifndef .9
	inc X
	.endif
	.ifndef .9
	inc X
	.endif
