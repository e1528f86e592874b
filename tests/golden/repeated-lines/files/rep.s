; Lines repeated word for word must give what each would give on its own.
	mov [X+0x10], 0x20
	mov [X+0x10], 0x21
	mov [X+0x10], 0x20
	mov A, .
	mov A, .
	push A
start:	push A
	push A
    push A
	push A ; with a comment
	.include "rep.inc"
	add A, 5
	.if 0
	add A, 5
	.endif
	.area data (ram)
	.area code2
	.section
fast::	add A, 5
	.endsection
	.literal
tab:	.byte 1, 2
	.endliteral
	add A, 5
	cpl
	cpl
	xcall start
	xcall start
	mov A, 'a'
	mov A, 'a'
L7:	mov A, L7
	mov A, L7
	mov A, start
	mov A, start
K9: equ 1
	mov A, K9
K9: equ 2
	mov A, K9
