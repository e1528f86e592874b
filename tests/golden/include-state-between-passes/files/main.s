	.area b
	.include "inc.s"
lab:	nop
	.if later
	.include "main.s"
	.endif
later:	nop
