	.area code
	.include "defs.inc"
	.byte N
