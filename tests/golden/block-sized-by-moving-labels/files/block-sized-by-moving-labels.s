; A block sized by the distance between two labels further on: the xcall between them turns
; long in the first run of pass 1, so the second run sizes the block anew and moves them.
	.area code
	.blkb (end1-mid)&255
mid:
	xcall far1
	.blkb 3000
far1:	nop
end1:	nop
