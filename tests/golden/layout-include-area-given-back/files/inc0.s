	.blkb 50
L21:	.byte 1
C0: EQU 0
	cmp [C0], 0
L6::
	add A, (L6-L24)&255
	.area vec (abs)
D1:
D2:
	.text
	xcall D2
L20::	.byte 1
	reti
	mvi A, [<L25]
	.even
	.area tbl
	.dw C0<<1^9, (L1-L20)&3
	.text
	xjmp L3
	.area tbl
	.byte C0, L12, (L15-L0)&15
	.ascii "\101"
	.area text
	xcall L0
L22::	.byte 1
.9:	
	jmp .9
.1:	nop
.3:	inc A
	call .3
