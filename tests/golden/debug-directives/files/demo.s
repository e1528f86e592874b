	.dbfile demo.c
	.dbstruct 0 point
	.dbfield x I
	.dbfield y I
	.dbend
	.dbfunc e main _main fV
_main::
	.dbline 3
	.byte 1
	.dbsym l i 2 I
	.dbline 4
	.byte 2
	.dbend
	.area vars
_count:: .blkb 1
	.dbsym e count _count I
