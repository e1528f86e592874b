PORT: equ 4
	mov A, PORT + 300
	jz 5000
	.include "pins.s"
