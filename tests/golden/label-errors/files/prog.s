	.area code
twice:	nop
	xjmp far
twice:	nop
	.blkb 3000
far:	nop
x:	equ 1
x:	equ 2
	.byte x
.:	nop
	.export never
	[5]
	jmp f
