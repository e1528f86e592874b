	.area code
dup:
	xjmp far
	.blkb 2040
far:	nop
	.blkb 3000
dup:
