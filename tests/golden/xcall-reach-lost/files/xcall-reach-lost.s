; The first xcall reaches near1 by one byte too few once the second becomes long.
	.area code
	xcall near1
	.blkb 2043
	xcall far1
	.blkb 2
near1:	nop
	.blkb 3000
far1:	nop
