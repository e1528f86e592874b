; messages in the gnu form: include files named by the path they were opened by (the source's
; directory, an -I directory), a note at the line that invoked a macro
	.byte 1
	.area code (rom)
	.macro load(v)
	mov A, @v
	mov A, @w
	nop extra
	cmp A,
	endm
	.include "defs.s"
	.include "board.s"
	load 1
	.if 1
