; --warn=undefined: each name that nothing defines, once, at its first use; names defined
; later in the source are not external references
	.area code (rom)
loop:
	jmp lopo
	xcall later
	xcall putc
	jmp lopo
	.macro out(v)
	mov A, @v
	xcall putc
	endm
	out COUNT
	out COUNT
	.word table, loop
later:
	ret
	.area data (ram)
table:	.blk 4
