L12:	.byte 1
	xcall E0
	.blkb 0
	.blkw 1500
