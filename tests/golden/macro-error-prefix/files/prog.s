	.area code
	.macro load(v)
	mov A, @v
	mov A, @w
	nop extra
	endm
	load 1
	load
