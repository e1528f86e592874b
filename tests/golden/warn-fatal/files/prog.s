; --fatal-warnings: each warning is reported as an error and counted: status 1, no outputs
	.byte 1
	.area code (rom)
	mov A, 300
	mov A, 3
