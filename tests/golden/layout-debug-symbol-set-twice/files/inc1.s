	jc L0
L9:	nop
	mov A, X
	jz
	xjmp E0
	.export L3, L0, nothere, L2
	.blkb 2047
