	.area vec (abs)
	.org 0x100
	.byte 1, 2
	.org 0x10
	.byte 3
	.area code (rom, rel)
	nop
	.area vec
	.byte 4
	.area buf (ram, ovr)
	.blkw 3
	.even
	.odd
	.area code
	.even
	nop
