	.area code
start:	jmp start
