	.area data_rom
	.byte 1, 0x41, 'a', >lab, <lab
	.word 0x1234, lab
	dwl 0x1234
	.long 0x102
	.asciz /ab/
	dsu "ab"
	.ascii "x\ty\101"
	.df 1.0
	.df -2.5, 0.1
	.df lab
lab:	.byte ext, >ext
neg:	equ -2
