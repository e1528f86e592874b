.include "inc.s"
	xcall t
	xcall far
	.blkb 2045
t:	nop
	.blkb 100
far:	nop
