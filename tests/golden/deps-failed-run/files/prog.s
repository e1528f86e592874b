	.include "defs.inc"
	nop extra
