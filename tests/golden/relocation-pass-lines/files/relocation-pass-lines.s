; "late" gets its area from pass 1 on while keeping the type .export gave it, so the call
; to it is a relocation error, reported on standard output in every pass from then on.
	.area code
	.export late
	xcall far
	.area other
	.if fwd
late:
	nop
	.endif
	.area code
	call late
fwd:
	.blkb 3000
far:
	nop
