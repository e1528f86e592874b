	nop
	.include "deep0_2.s"
