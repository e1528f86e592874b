	nop
loop:	jmp loop
	.include "defs.inc"
	.byte 7
	jmp loop
