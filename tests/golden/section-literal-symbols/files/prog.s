	.section
fast::	nop
	ret
	.endsection
	.literal
table:	.byte 1, 2
	.endliteral
	.byte 3
