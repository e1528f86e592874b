	.area code
	nop
