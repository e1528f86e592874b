lab::
	.odd
	.area a
	nop
	.area b
	nop
