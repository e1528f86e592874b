	.area code
tbl::	.byte 0x12, 0x34
	.word tbl
	.word ext+2
