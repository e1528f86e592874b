	nop
	.include "deep0_4.s"
