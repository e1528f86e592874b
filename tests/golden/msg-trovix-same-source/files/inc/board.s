PORT: equ 4
	mov A, PORT
	jz 5000
	.include "pins.s"
