	.include "inc.s"
	bad
