	.area code
first::	nop
