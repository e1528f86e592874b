x:	xjmp t+0
	xcall far
	.blkb 2044
t:	nop
	.blkb 3000
far:	nop
