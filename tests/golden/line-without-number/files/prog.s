 nop
 .line "other.c"
 zz
 .line 20 "named.c"
 zz
