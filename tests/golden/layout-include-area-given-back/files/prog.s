	.area bss (ram)
D0:
	.blkb 1
	.area text
L1:
	.include "deep0_0.s"
L14:
L18:	lcall L22
	.word $20, D0, L10
	xjmp L14
	jacc L1
	.blkb 7
C0:	EQU 300
	.if C0&1
L0:	nop
	.asciz "TAVIK"
	.dbfile gen.c
	.dbfunc e fn1 _fn3 I
	.dbline 103
	sub A, [X+>L16]
	.dbline 131
	lcall D0
	.dbline 198
	asl [X+L4]
	.dbsym l i2 1 I
	.dbstack 2
	.dbend
	.dbstruct 0 pt
	.dbfield x I
	.dbfield y I
	.dbend
	call L1
	.else
C0: EQU %11
	.long (L14-L8)&4095
	.area bss (ram)
	.blkb 1
	.text
L5:	xcall L5
	call L5
C0:	equ 0FFh
	.endif
	.export nothere, L5
L3:
.2:	inc A
.5:	inc A
	call .2
.9:	
	.ifndef .5
	inc X
	.endif
	jnc L0
	mov [9], A
	swap SP, A
L25:	.byte 1
	and reg[L1], L6
L19:
	lcall L0
	romx
	.include "inc0.s"
	.text
	call L6
	mov A, X
	.if 8-2-1
	.include "inc1.s"
	.endif
	xjmp D2
L16:	mov A, [X+C0]
.5:	dec [X+1]
	.ifndef .5
	inc X
	.endif
	jz .5
	jmp .5
	.ifndef .5
	inc X
	.endif
	jmp .5
	.ifndef .5
	inc X
	.endif
L9::	.byte 1
L13:
.6:	dec [X+1]
	.ifndef .6
	inc X
	.endif
.8:	
	.ifndef .6
	inc X
	.endif
	jz .8
	jmp .12
	xcall L25
	xjmp 0x10
L10:
	xcall C0
	.dw L18, C0, 8-2-1
	.blk 3
	.warning "slow path"
L23:	inc A
L7:	nop
L8:	ret
L15:	.byte 1
L4:	nop
