	mov A, 5
	inc A
