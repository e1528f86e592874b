	push A
	push A
	.area data (ram)
	push A
