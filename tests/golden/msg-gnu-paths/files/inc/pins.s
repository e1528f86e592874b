	nop nop
	load 2
