	.area code
main::	xcall first
	xcall second
