	.blkb N2 & 3
	.if N0 & 1
N2: equ 5
	.endif
L1: nop
N0: equ 1
