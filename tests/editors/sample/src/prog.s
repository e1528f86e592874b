; The sample run of the editor settings in README: errors and warnings in the main file and in
; include files found through the source's directory and through -I, notes of macro expansions.
	.byte 1
	.area code (rom)
	.macro load(v)
	mov A, @v
	mov A, @w
	cmp A,
	endm
	.include "defs.s"
	.include "board.s"
	load 1
	jmp lopo
	.if 1
