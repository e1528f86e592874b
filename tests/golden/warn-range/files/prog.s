; --warn=range: absolute values that do not fit the byte or word they are put in, with the
; limits of each field; relocatable values are left to the linker
	.area code (rom)
start:
	mov A, 255
	mov A, -128
	mov A, 256
	mov A, -129
	mov [70000], A
	mov A, [X+300]
	mov A, [X-3]
	mov A, BIG
	mov A, >0x12345
	mov A, <start
	lcall 65535
	lcall 65536
	.byte 1, 256, -129, 255, -128, 'a'
	.word 65535, -32768, 65536, -32769, start + 70000
	dwl 0x12345
	.dw "ab"
	.df BIG * 1000
	.long 0x7FFFFFFF
	.macro put(v)
	.byte @v
	endm
	put 300
	put 2
	put -300
	mov A, 256
	mov A, 256
BIG:	equ 300
