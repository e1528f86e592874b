	.area code
	.macro pair(x)
	.byte @x, @x
	endm
	.if 0
@ this line starts with an at sign
label_in_skip:	nop
	pair 7
	bogus_word 1, 2
	.macro late
	.byte 9
	endm
	.endif
	pair 1
	late
	.byte label_in_skip
