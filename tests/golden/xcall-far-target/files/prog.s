start:	xcall far
	.blkb 3000
far:	ret
