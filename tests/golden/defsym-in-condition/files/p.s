	.area code
.if DEBUG
	mov A, >BAUD
	mov A, <BAUD
.else
	nop
.endif
loop:
.if BAUD - 9600
	nop
.endif
	jmp loop
