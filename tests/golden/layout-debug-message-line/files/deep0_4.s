	nop
	.include "deep0_5.s"
