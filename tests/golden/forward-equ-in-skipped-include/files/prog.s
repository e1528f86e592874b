	.blkb N2 & 3
	.if N0 & 1
	.include "n2.inc"
	.endif
L1: nop
N0: equ 1
