build/p.o: p.s \
 defs.inc

defs.inc:
