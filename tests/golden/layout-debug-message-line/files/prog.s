	.area code
	mov A, X
	xjmp L16
L4:	xcall L0
	mov [X+, A
	xjmp C0
	xjmp E0
L15:
	.if 7
L6:
	even
	swap A, ['a']
C5: equ 0x10
	.else
	jnz L6
L3::	xcall L9
L13::	.byte 1
	inc [L15]
L2:	.byte 1
	.endif
	mov A, [X+C2]
	xjmp L4
	.ifndef L2
	.warning "tab\there"
	.error "bad"
	xjmp L2
	xcall L17
	.else
C1: EQU 9
	.if 1
C4:	equ 12h
C4: equ 9
	.else
C2:	equ 255
L7::
	.endif
	dec X
	xcall L1
	.endif
	.ifndef C5
	.dw C0
	.dbfile lib/util.c
	.dbfunc e fn3 _fn3 pc
	.dbline 224
	xor F, >L13
	.dbstack 2
	.dbend
	.dbsym e cnt L15 I
L10:	inc [L16]
	jacc L2
	dsu "q\"r"
	.else
	.include inc0.s
	jmp L10
L12:	.byte 1
L11:	ljmp L11
	.ifndef L2
	.endif
	lcall L8
	.endif
	xjmp L4
	xjmp L12
	.include "inc0.s"
	jnc L12
	.blkb 2500
C5:	EQU 0x10
C2: EQU 0b101
	.dbfile gen.c
	.dbfunc e fn0 _fn3 fV
	.dbline 116
	push A
	.dbline 138
	asl A
	.dbstack 2
	.dbend
	.dbsym e g L7 I
	mov [L2], L10
L16:
C7:	equ $20
C7: EQU 255
	xcall L3
	.even
	xjmp L14
	.blk 700
	.blkb 2000
	asl [X+L17]
	cmp A, 300
	jmp E0
	.ifndef C3
C6:	equ 100
	.ascii "x\ny"
	.else
	xjmp L7
	.dw L12, L10, 9
	.endif
	xcall E0
	xcall L2
	.blkb 2100
	mov A, reg[X+L13]
	swap SP, A
	.include "inc1.s"
	.if 3
C0:	equ 12h
	sbb [C5], A
	.if 2
C3:	EQU 0b101
	.byte L0
	.else
C6: equ 7
	xcall L17
	.endif
	or [X+C2], %11
	.macro m0(n)
	.byte @n, @n
	.byte @0
	endm
	.else
C2:	equ 300
	.if C6&7
	.include "inc1.s"
	.endif
C6: equ 0
	.blk 16
	xjmp L7
	.endif
	.export L15, C2, L9
L5:	nop
// slashes
C4: equ 2
	.area vec (abs)
	.ascii "\101"
	dsu "a\tb"
	.area code
L17:	xcall 2
	call E0
	xjmp L0
C3: equ 100
	or [X+1<<3], L13
	.warning "check"
	xjmp 3
	xcall E0
	asl A
	xcall 5
	.if 12h
	.data
	.odd
	.area code
	.else
	.dbfile Gen.C
	.dbfunc e fn3 _fn2 fV
	.dbline 80
	xcall L0
	.dbline 129
	push A
	.dbsym l i0 5 I
	.dbend
	.dbstruct 0 pt
	.dbfield x I
	.dbfield y I
	.dbend
	.dbsym e cnt L7 I
	.endif
	.area vec (abs)
	xjmp L4
	.area code
	jc L5
	xjmp L14
	.if 0
	m0 2
	.line 26
	xjmp $20
	.endif
	xjmp L13
	.blkb 3000
	jz E0
	xcall L7
	.blkb 2047
	jc L0
C1:	equ 100
	mov A, [X+C3]
	tst [0FFh], L9
	.odd
	xjmp 0x10
	.area lit (rel, rom)
	.dw (L3-L13)&1, C7
	.area code
	.word <0x1234, L5, C6
	xjmp E0
	.even
; a comment
	.include "deep0_0.s"
C0: equ 7
