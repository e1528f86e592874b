	nop
	.include "deep0_6.s"
