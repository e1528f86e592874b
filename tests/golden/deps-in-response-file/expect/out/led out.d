led\ out.o: led.s \
 inc/ports.inc

inc/ports.inc:
