; the same source as msg-gnu-paths in the trovix form: include files by the name written, the
; macro prefix line before the error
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
