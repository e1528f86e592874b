	.macro m0(n, t)
	xjmp @t
	.export L4
	.endm
L4::
	.blkb 2100
	m0 2, L4