	.area code
first:	nop
.1:	jmp .1
	jz .2
.2:	nop
second:	nop
.1:	jmp .1
	jnz .1
	jmp first
