p.o: \
 defs.inc

defs.inc:
