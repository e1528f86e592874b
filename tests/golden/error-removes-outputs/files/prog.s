	nop extra
