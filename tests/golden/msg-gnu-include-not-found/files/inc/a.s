	nop
	.include "missing.s"
