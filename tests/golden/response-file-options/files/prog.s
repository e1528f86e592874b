	.area code
Start:	.byte 1
	jmp ENTRY
