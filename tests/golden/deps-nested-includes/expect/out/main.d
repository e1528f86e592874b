main.o: src/main.s \
 inc/a.inc \
 lib/b.inc \
 src/local.inc \
 my\ defs.inc

inc/a.inc:

lib/b.inc:

src/local.inc:

my\ defs.inc:
