; A macro whose local label is used before and after its definition, expanded twice.
	.area code
	.macro delay(n)
	mov A, @n
	jmp skip
	nop
skip:	dec A
	jnz skip
	endm
start::	delay 3
	delay 0x10
	xjmp start
