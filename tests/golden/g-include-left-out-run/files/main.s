.include "inc.s"
	xcall far
	.area c2
far:
