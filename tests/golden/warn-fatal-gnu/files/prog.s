; --fatal-warnings in the gnu form: the warning is an error line
	.area code (rom)
	jmp lopo
