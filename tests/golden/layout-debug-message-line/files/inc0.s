	.long 0
C0: equ %11
	.even
L14:	nop
	xcall L7
