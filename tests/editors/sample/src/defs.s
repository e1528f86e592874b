	push A
	mov Y, 1
	mov [70000], A
