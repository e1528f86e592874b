x1:	xjmp y1
y1:	xjmp y2
	.include "swing.inc"
y2:	xjmp x1
