	.include "defs.inc"
	mov A, VAL
