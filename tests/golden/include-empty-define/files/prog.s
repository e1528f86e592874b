 .define empty
 .include empty
 nop
