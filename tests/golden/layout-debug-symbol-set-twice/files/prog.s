	.area code
	.blkb 2040
		
	xjmp L6
	.byte C4, >L10, 1<<3
	.if 7
	.include "inc0.s"
	.endif
	.blkb 100
	.include "inc1.s"
	xjmp L9
	mov A, X
	.if 1
C6:	equ 255
	.else
	xjmp L9
	byte (L7-L0)&15
	.blkw 1250
	jz L10
	.endif
	.blkb $20
	and A, (L10-L6)&255
L4:	swap A, [C5]
	.data
D0:
	dwl L7, C8
	.byte C5, >L9, L9, 2
	.byte <L2, L7, (C0>>1)|1
	.area code
	sub A, [X+C6]
	even
	jz L4
	.long (L8-L7)&3
	.blkb 7
L9:	nop
	sbb [C3], A
	.blkb 16
L3:	nop
	mov X, SP
C4: equ $20
	.even
	jmp L3
	.blk 2
C9:	equ 0FFh
	.area vec (abs)
	.ascii "a\tb"
	.word L4, (L3-L10)&1, L0
	.asciz "x\ny"
	.area code
	xcall C0
	.dbfunc e fn1 _fn0 fV
	.dbline 86
	mov [X+L6], A
	.dbsym s buf L0 A5I
	.dbstack 5
	.dbsym e cnt L4 I
	.dbend
L6:
L0:	inc A
L7:	inc A
L1:	inc A
L8:	nop
L5:	ret
C0: equ 7
C1: equ 255
C2: equ 100
C3: equ 100
C5: equ 255
C6: equ $20
