	.area code
start:	.byte ok
