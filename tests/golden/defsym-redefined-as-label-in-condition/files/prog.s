	nop
CNT: nop
	.if CNT & 1
	nop
	.endif
x: nop
