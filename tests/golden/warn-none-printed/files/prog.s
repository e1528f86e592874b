; --no-warn: no warning is printed (not those of pass 0, not the ones asked for), so none
; counts as an error either, and the run succeeds
	.byte 1, 300
	mov A, 300
	jmp lopo
	.macro m
	endm
	.macro m
	endm
