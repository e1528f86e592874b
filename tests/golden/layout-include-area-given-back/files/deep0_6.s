	nop
	.include "deep0_7.s"
