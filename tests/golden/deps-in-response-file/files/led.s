	.include "ports.inc"
	mov reg[PORT], A
