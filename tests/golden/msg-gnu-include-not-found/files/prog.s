	.include "a.s"
