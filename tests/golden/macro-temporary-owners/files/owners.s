; Temporary labels inside expansions: an expansion's first ones belong to a label named like
; its macro, the oldest of its own labels; a name like the macro found in its expansion is that
; label; an expansion opened inside another finds the temporary labels of those around it.
	.area code
top:
.1:	nop
	.macro inner(x)
.1:	nop
	jmp .1
	jmp @x
	endm
	.macro outer
.2:	inner .2
own:	nop
	jmp .2
	.word outer
	endm
	.macro named
named:	nop
	jmp named
	endm
	.macro deep
	nop
	outer
	jmp .1
	endm
	outer
	deep
	named
	inner top
	jmp .1
