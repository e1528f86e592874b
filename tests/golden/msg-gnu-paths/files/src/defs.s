	push A
	mov Y, 1
