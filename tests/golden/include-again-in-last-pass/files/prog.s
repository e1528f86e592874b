	.area code
start:	.if late-start
	.include "part.s"
	.endif
	.include "part.s"
late:	nop
