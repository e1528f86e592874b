; Include files found four ways: through -I inc, nested through -I lib/, beside the source,
; and in the working directory under a name with a blank. a.inc comes twice.
	.include "a.inc"
	.include "local.inc"
	.include "my defs.inc"
	.include a.inc
	mov A, LOCAL + DEFS
