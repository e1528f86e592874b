	.area code
	.byte width, DEPTH, MASK
	mov A, Width+1
width: equ 7
	.byte WIDTH
