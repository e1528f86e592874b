	nop
	.include "deep0_3.s"
