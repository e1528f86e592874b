	.area code
.if DEBUG
second::	mov A, WIDTH
.endif
