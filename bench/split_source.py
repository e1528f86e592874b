#!/usr/bin/env python3
"""Cuts a generated source pair (trovix and GNU as, line for line alike) into pieces.

    split_source.py includes SRC.s SRC_avr.s OUTDIR LINES_PER_UNIT
        OUTDIR/inc.s and OUTDIR/inc_avr.s include unit files u<N>.s / u<N>_avr.s in turn, each
        including a small register header first: the same program as the source, read through
        thousands of include files, as a build that includes its units sees it.
    split_source.py files SRC.s SRC_avr.s OUTDIR MIN MAX COUNT
        OUTDIR/f<N>.s and OUTDIR/f<N>_avr.s: COUNT files (at most) of MIN to MAX lines each, each
        a file of its own (names defined in another file become external references), as a
        build of many small files runs the assembler once per file.
"""
import os
import random
import sys


def read_lines(path):
    with open(path) as f:
        return f.read().split("\n")[:-1]


def write(path, lines):
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    mode, src, avr, out = sys.argv[1:5]
    t, a = read_lines(src), read_lines(avr)
    assert len(t) == len(a)
    os.makedirs(out, exist_ok=True)
    if mode == "includes":
        per = int(sys.argv[5])
        write(os.path.join(out, "regs.inc"), ["PORT0: equ 0x20", "PORT1: equ 0x21"])
        write(os.path.join(out, "regs_avr.inc"), ["\t.equ PORT0, 0x20", "\t.equ PORT1, 0x21"])
        main_t, main_a = [], []
        for n, at in enumerate(range(0, len(t), per)):
            write(os.path.join(out, "u%d.s" % n), ['\t.include "regs.inc"'] + t[at:at + per])
            write(os.path.join(out, "u%d_avr.s" % n), ['\t.include "regs_avr.inc"'] + a[at:at + per])
            main_t.append('\t.include "u%d.s"' % n)
            main_a.append('\t.include "u%d_avr.s"' % n)
        write(os.path.join(out, "inc.s"), main_t)
        write(os.path.join(out, "inc_avr.s"), main_a)
    else:
        lo, hi, count = int(sys.argv[5]), int(sys.argv[6]), int(sys.argv[7])
        rng = random.Random(7)
        at, n = 0, 0
        while at < len(t) and n < count:
            k = rng.randint(lo, hi)
            # Every file starts in an area of its own choosing, as compiled units do.
            write(os.path.join(out, "f%d.s" % n), ["\t.area text"] + t[at:at + k])
            write(os.path.join(out, "f%d_avr.s" % n), ["\t.text"] + a[at:at + k])
            at += k
            n += 1


if __name__ == "__main__":
    main()
