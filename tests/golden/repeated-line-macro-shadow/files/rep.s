	nop
	nop
	.if 0
	.macro nop
	.byte 0x55
	endm
	.endif
	nop
	nop
