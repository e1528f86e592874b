	nop
	nop
	nop
