C2:	equ 255
	call L10
	add SP, L1
	xjmp L0
C0:	EQU 0
