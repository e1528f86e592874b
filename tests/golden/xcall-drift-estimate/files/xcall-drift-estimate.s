; In the first run of pass 1 the label m1 has moved by one byte, and the drift estimate for
; the xcall to tgt (set before it, at a higher address) takes the long form; the next run
; finds m1 in place and takes the short one.
	.area far(rom)
far2:	nop
	.area fixed(abs)
	.org 0x805
tgt:	nop
	.org 0
	xcall far2
m1:	nop
	xcall tgt
m2:	nop
