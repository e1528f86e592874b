	.area code
	.byte N, M
