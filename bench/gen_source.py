#!/usr/bin/env python3
"""Writes a realistic assembler source of N lines twice from one plan: once for trovix and once
in the syntax of GNU as for AVR, so both assemblers get the same size and mix.

The plan is laid out like compiler output: functions in code areas, each followed by a block of
literal data in a data area. Every line's size is known for both targets, so branch targets can
be chosen in range for both before the text is written (near branches to the labels around
them, far xcall/xjmp to labels thousands of bytes away or in other areas).

Mix of the main source (percent of lines): 55 one- and two-operand instructions, 10 labels on
their own line, 15 branches and calls, 10 .byte/.word lists, 5 equ constants, 5 comments.
The compiler scenario is what a C compiler writes: the same functions, each with .dbfunc,
.dbline before a quarter of the lines (with the C statement as a comment) and .dbend, a global
variable in an .area data of its own with its .dbsym, and a register header included first;
GNU as gets .file/.loc/.type/.size and a section per global (the header beside the outputs).
Usage: gen_source.py --lines N [--labels D] [--scenario main|farcall|macro|macro-heavy|compiler]
                     OUT.s OUT_avr.s
"""
import argparse
import os
import random

CODE_AREAS = ["text"] + ["code%d" % i for i in range(1, 16)]
DATA_AREAS = ["lit%d" % i for i in range(24)]

# Instructions without a symbol operand: (trovix text, trovix bytes, avr text, avr bytes).
PLAIN = [
    ("mov A, %d", 2, "ldi r16, %d", 2),
    ("mov A, [0x%02X]", 2, "lds r16, 0x1%02X", 4),
    ("mov A, [X+%d]", 2, "ldd r16, Y+%d", 2),
    ("mov [0x%02X], A", 2, "sts 0x1%02X, r16", 4),
    ("mov [X+%d], A", 2, "std Y+%d, r16", 2),
    ("mov [0x%02X], 0x20", 3, "sts 0x1%02X, r17", 4),
    ("mov X, [0x%02X]", 2, "lds r28, 0x1%02X", 4),
    ("mov A, reg[0x%02X]", 2, "in r16, 0x%02X", 2),
    ("mov reg[0x%02X], A", 2, "out 0x%02X, r16", 2),
    ("add A, %d", 2, "subi r16, %d", 2),
    ("add A, [X+%d]", 2, "add r16, r%d", 2),
    ("adc A, [0x%02X]", 2, "adc r16, r%d", 2),
    ("sub A, %d", 2, "subi r17, %d", 2),
    ("sbb A, [X+%d]", 2, "sbc r16, r%d", 2),
    ("and A, 0x%02X", 2, "andi r16, 0x%02X", 2),
    ("or A, 0x%02X", 2, "ori r16, 0x%02X", 2),
    ("xor A, [0x%02X]", 2, "eor r16, r%d", 2),
    ("cmp A, %d", 2, "cpi r16, %d", 2),
    ("cmp [X+%d], 0x10", 3, "cpi r17, %d", 2),
    ("tst [0x%02X], 0x80", 3, "tst r%d", 2),
]
NOARG = [
    ("mov X, A", 1, "mov r28, r16", 2),
    ("mov A, X", 1, "mov r16, r28", 2),
    ("inc A", 1, "inc r16", 2),
    ("dec X", 1, "dec r28", 2),
    ("asl A", 1, "lsl r16", 2),
    ("rrc A", 1, "ror r16", 2),
    ("push A", 1, "push r16", 2),
    ("pop X", 1, "pop r28", 2),
    ("swap A, X", 1, "swap r16", 2),
    ("nop", 1, "nop", 2),
]
# Instructions with an equ constant as their operand.
WITH_CONST = [
    ("mov A, %s", 2, "ldi r16, %s", 2),
    ("and A, %s", 2, "andi r16, %s", 2),
    ("cmp A, %s", 2, "cpi r16, %s", 2),
    ("mov [X+%s], A", 2, "std Y+%s, r16", 2),
]
COND = [("jz", "breq"), ("jnz", "brne"), ("jc", "brcs"), ("jnc", "brcc")]

# Macros: (trovix definition, avr definition, trovix bytes, avr bytes, formals).
MACROS = [
    ("\t.macro wait(n)\n\tmov A, @n\nagain:\tdec A\n\tjnz again\n\tendm\n",
     "\t.macro wait n\n\tldi r16, \\n\nagain\\@:\tdec r16\n\tbrne again\\@\n\t.endm\n", 5, 6, 1),
    ("\t.macro copy(src, dst)\n\tmov A, [@src]\n\tmov [@dst], A\n\tendm\n",
     "\t.macro copy src, dst\n\tlds r16, 0x1\\src\n\tsts 0x1\\dst, r16\n\t.endm\n", 4, 8, 2),
    ("\t.macro clamp(lim)\n\tcmp A, @lim\n\tjc ok\n\tmov A, @lim\nok:\tnop\n\tendm\n",
     "\t.macro clamp lim\n\tcpi r16, \\lim\n\tbrcs ok\\@\n\tldi r16, \\lim\nok\\@:\tnop\n\t.endm\n",
     7, 8, 1),
    ("\t.macro fill(v, k)\n\tmov A, @v\n\tmov X, @k\nloop:\tmov [X+0], A\n\tdec X\n\tjnz loop\n\tendm\n",
     "\t.macro fill v, k\n\tldi r16, \\v\n\tldi r28, \\k\nloop\\@:\tst Y, r16\n\tdec r28\n"
     "\tbrne loop\\@\n\t.endm\n", 9, 10, 2),
]

# The macro-heavy scenario also expands a macro inside another.
NESTED = [
    ("\t.macro pulse(n)\n\twait @n\nmid:\tnop\n\twait @n\n\tjz mid\n\tendm\n",
     "\t.macro pulse n\n\twait \\n\nmid\\@:\tnop\n\twait \\n\n\tbreq mid\\@\n\t.endm\n",
     13, 16, 1),
]


class Line:
    __slots__ = ("kind", "area", "fn", "t", "a", "tsize", "asize", "taddr", "aaddr", "label",
                 "op", "far")

    def __init__(self, kind, area, fn, t="", a="", tsize=0, asize=0):
        self.kind, self.area, self.fn = kind, area, fn
        self.t, self.a, self.tsize, self.asize = t, a, tsize, asize
        self.label = None
        self.op = None
        self.far = False


def operand(rng, text):
    if "reg[" in text or "in r16" in text or "out 0x" in text:
        return rng.randrange(0x20, 0x3F)
    if "Y+" in text or "X+" in text:
        return rng.randrange(0, 63)
    if "r%d" in text:
        return rng.randrange(17, 26)
    return rng.randrange(0, 256)


def plain_instruction(rng, area, fn):
    if rng.random() < 0.2:
        t, ts, a, as_ = rng.choice(NOARG)
        return Line("instr", area, fn, "\t" + t, "\t" + a, ts, as_)
    t, ts, a, as_ = rng.choice(PLAIN)
    v = operand(rng, t)
    va = v if "r%d" not in a else rng.randrange(17, 26)
    if "reg[" in t:
        va = v
    return Line("instr", area, fn, "\t" + t % v, "\t" + a % va, ts, as_)


def plan(args):
    rng = random.Random(args.seed)
    n = args.lines
    label_slots = n // 10                 # label lines are 10% whatever the distinct count
    every = max(1, label_slots // max(1, args.labels))
    equ_names = max(1, args.labels // 2)
    lines = []
    label_no = 0
    slot_no = 0
    equ_no = 0
    defined_consts = []
    fn = 0
    farcall = args.scenario == "farcall"
    heavy = args.scenario == "macro-heavy"
    macro = args.scenario == "macro" or heavy
    macros = MACROS + (NESTED if heavy else [])
    names = ["wait", "copy", "clamp", "fill", "pulse"]
    compiler = args.scenario == "compiler"
    c_line = 0

    if compiler:
        lines.append(Line("include", None, -1, '\t.include "regs.inc"', '\t.include "regs_avr.inc"'))
        lines.append(Line("debug", None, -1, "\t.dbfile prog.c", '\t.file 1 "prog.c"'))

    if macro:
        for m in macros:
            tl = m[0].rstrip("\n").split("\n")
            al = m[1].rstrip("\n").split("\n")
            for i in range(max(len(tl), len(al))):
                lines.append(Line("macrodef", None, -1, tl[i] if i < len(tl) else "\t; -",
                                  al[i] if i < len(al) else "\t; -"))

    while len(lines) < n:
        fn += 1
        area = rng.choice(CODE_AREAS)
        body = rng.randrange(40, 160)
        # GNU as refuses 16-bit data words that point more than 64K into a section, so the
        # AVR side splits every code area into sections of about fifty functions.
        lines.append(Line("area", area, fn, "\t.area %s" % area,
                          "\t.section .text.%s_%d,\"ax\",@progbits" % (area, fn // 50)))
        if compiler:
            lines.append(Line("debug", area, fn, "\t.dbfunc e f%d _f%d fV" % (fn, fn),
                              "\t.type _f%d, @function" % fn))
            lines.append(Line("fname", area, fn, "_f%d::" % fn, "_f%d:" % fn))
        for _ in range(body):
            if compiler and rng.random() < 0.25:
                c_line += rng.randrange(1, 4)
                lines.append(Line("comment", area, fn, ";  x%d = y + %d;" % (fn, c_line % 7),
                                  ";  x%d = y + %d;" % (fn, c_line % 7)))
                lines.append(Line("debug", area, fn, "\t.dbline %d" % c_line,
                                  "\t.loc 1 %d 0" % c_line))
            r = rng.random() * 90
            if r < 55:
                if macro and rng.random() < (0.92 if heavy else 0.35):
                    k = rng.randrange(len(macros))
                    m = macros[k]
                    name = names[k]
                    vals = [rng.randrange(1, 255) for _ in range(m[4])]
                    if name == "copy":
                        vals = ["%02X" % (v & 0x7F) for v in vals]
                        targs = ", ".join("0x" + v for v in vals)
                        aargs = ", ".join(vals)
                    else:
                        targs = aargs = ", ".join(str(v) for v in vals)
                    lines.append(Line("instr", area, fn, "\t%s %s" % (name, targs),
                                      "\t%s %s" % (name, aargs), m[2], m[3]))
                elif defined_consts and rng.random() < 0.15:
                    t, ts, a, as_ = rng.choice(WITH_CONST)
                    c = rng.choice(defined_consts[-64:])
                    lines.append(Line("instr", area, fn, "\t" + t % c, "\t" + a % c, ts, as_))
                else:
                    lines.append(plain_instruction(rng, area, fn))
            elif r < 65:
                slot_no += 1
                if slot_no % every == 0 and label_no < args.labels:
                    label_no += 1
                    ln = Line("label", area, fn)
                    ln.label = "L%d" % label_no
                    ln.t = ln.a = "L%d:" % label_no
                    lines.append(ln)
                else:
                    lines.append(Line("comment", area, fn, "; label slot %d" % slot_no,
                                      "; label slot %d" % slot_no))
            elif r < 80:
                ln = Line("branch", area, fn)
                b = rng.random()
                if farcall:
                    far = b < 0.7
                else:
                    far = b < 0.12
                if far:
                    ln.op = rng.choice(["xcall", "xcall", "xjmp"])
                    ln.far = True
                    ln.tsize, ln.asize = 3, 4
                elif b < 0.2:
                    ln.op = rng.choice(["xcall", "xjmp"])
                    ln.tsize, ln.asize = 2, 2
                elif b < 0.4:
                    ln.op = rng.choice(["call", "jmp"])
                    ln.tsize, ln.asize = 2, 2
                else:
                    ln.op = rng.choice(COND)
                    ln.tsize, ln.asize = 2, 2
                lines.append(ln)
            elif r < 85:
                equ_no += 1
                name = "K%d" % ((equ_no - 1) % equ_names + 1)
                v = rng.randrange(0, 64)
                lines.append(Line("equ", area, fn, "%s: equ %d" % (name, v),
                                  "\t.equ %s, %d" % (name, v)))
                if name not in defined_consts[-64:]:
                    defined_consts.append(name)
            else:
                lines.append(Line("comment", area, fn, "; r16 holds the loop counter here",
                                  "; r16 holds the loop counter here"))
        if compiler:
            lines.append(Line("debug", area, fn, "\t.dbend", "\t.size _f%d, .-_f%d" % (fn, fn)))
            g = "data_g%d" % fn   # every ".area data" is an area of its own
            lines.append(Line("area", g, fn, "\t.area data",
                              "\t.section .data.g%d,\"aw\",@progbits" % fn))
            lines.append(Line("data", g, fn, "_g%d::\t.blkb 2" % fn, "_g%d:\t.skip 2" % fn, 2, 2))
            lines.append(Line("debug", g, fn, "\t.dbsym e g%d _g%d I" % (fn, fn),
                              "\t.type _g%d, @object" % fn))
        data = max(1, body // 8)
        darea = rng.choice(DATA_AREAS)
        lines.append(Line("area", darea, fn, "\t.area %s" % darea,
                          "\t.section .rodata.%s,\"a\",@progbits" % darea))
        for _ in range(data):
            if rng.random() < 0.6:
                k = rng.randrange(2, 9)
                vals = ", ".join("0x%02X" % rng.randrange(256) for _ in range(k))
                lines.append(Line("data", darea, fn, "\t.byte " + vals, "\t.byte " + vals, k, k))
            else:
                ln = Line("dataword", darea, fn)
                ln.tsize = ln.asize = 4
                ln.op = "0x%04X" % rng.randrange(65536)
                lines.append(ln)
    del lines[n:]
    return rng, lines


def layout(lines):
    taddr, aaddr = {}, {}
    for ln in lines:
        ln.taddr = taddr.get(ln.area, 0)
        ln.aaddr = aaddr.get(ln.area, 0)
        taddr[ln.area] = ln.taddr + ln.tsize
        aaddr[ln.area] = ln.aaddr + ln.asize


def resolve(rng, lines):
    labels = [ln for ln in lines if ln.kind == "label"]
    by_fn = {}
    for i, ln in enumerate(lines):
        if ln.kind == "label":
            by_fn.setdefault(ln.fn, []).append(i)
    for i, ln in enumerate(lines):
        if ln.kind == "dataword":
            target = rng.choice(labels).label if labels else "0"
            ln.t = "\t.word %s, %s" % (ln.op, target)
            ln.a = "\t.word %s, %s" % (ln.op, target)
            continue
        if ln.kind != "branch":
            continue
        if ln.far:
            target = None
            for _ in range(20):
                cand = rng.choice(labels) if labels else None
                if cand is None:
                    break
                if cand.area != ln.area or abs(cand.taddr - ln.taddr) > 5000:
                    target = cand.label
                    break
            target = target or (labels[0].label if labels else ".")
            ln.t = "\t%s %s" % (ln.op, target)
            ln.a = "\t%s %s" % ("call" if ln.op == "xcall" else "jmp", target)
            continue
        # Near: a label of the same function before or after, in range for both targets.
        cond = isinstance(ln.op, tuple)
        avr_limit = 100 if cond else 3500
        cands = by_fn.get(ln.fn, [])
        prev = [j for j in cands if j < i][-1:]
        nxt = [j for j in cands if j > i][:1]
        choice = prev + nxt
        rng.shuffle(choice)
        target = "."
        for j in choice:
            c = lines[j]
            if abs(c.taddr - ln.taddr) < 1800 and abs(c.aaddr - ln.aaddr) < avr_limit:
                target = c.label
                break
        if cond:
            top, aop = ln.op
        else:
            top = ln.op
            aop = {"call": "rcall", "jmp": "rjmp", "xcall": "rcall", "xjmp": "rjmp"}[ln.op]
        ln.t = "\t%s %s" % (top, target)
        ln.a = "\t%s %s" % (aop, target)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--lines", type=int, required=True)
    p.add_argument("--labels", type=int, default=None,
                   help="distinct labels (default: one per ten lines)")
    p.add_argument("--scenario", choices=["main", "farcall", "macro", "macro-heavy", "compiler"],
                   default="main")
    p.add_argument("--seed", type=int, default=6)
    p.add_argument("trovix_out")
    p.add_argument("avr_out")
    args = p.parse_args()
    if args.labels is None:
        args.labels = args.lines // 10
    rng, lines = plan(args)
    layout(lines)
    resolve(rng, lines)
    with open(args.trovix_out, "w") as f:
        f.write("\n".join(ln.t for ln in lines))
        f.write("\n")
    with open(args.avr_out, "w") as f:
        f.write("\n".join(ln.a for ln in lines))
        f.write("\n")
    if args.scenario == "compiler":
        folder = os.path.dirname(os.path.abspath(args.trovix_out))
        with open(os.path.join(folder, "regs.inc"), "w") as f:
            f.write("PORT0: equ 0x20\nPORT1: equ 0x21\n")
        with open(os.path.join(os.path.dirname(os.path.abspath(args.avr_out)), "regs_avr.inc"), "w") as f:
            f.write("\t.equ PORT0, 0x20\n\t.equ PORT1, 0x21\n")


if __name__ == "__main__":
    main()
