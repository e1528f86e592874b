all: p.s
