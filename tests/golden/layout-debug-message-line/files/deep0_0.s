	nop
	.include "deep0_1.s"
