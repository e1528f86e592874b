#!/usr/bin/env python3
"""Writes a random source whose label positions move between the runs of pass 1.

    fuzz/gen_pass_source.py SEED [--rough | --repeats | --replayable | --compiler]
                            [--includes DIR]

Far and near xcall/xjmp, blocks and equ values sized by label distances, conditionals on
them, macros with local labels and label lists, all in one code area, so that most sources
assemble and the object and listing are worth comparing. --rough adds more areas, external
names, labels set twice and arithmetic the assembler refuses, for the messages. --repeats
draws most lines from a small pool of texts, so that the same text stands in many places:
after labels, in skipped blocks, in stretches, in other areas, with names whose values change,
with comments and CR line ends, wrong in several ways, and before and after a macro that
takes the name of a mnemonic. --replayable keeps to the statements whose effect the runs of
pass 1 take from the record of pass 0, with now and then one that is not. --compiler writes
what a C compiler writes: functions with debug directives on about a quarter of the lines, C
source as comments, L<n> labels, xcall, one .area data per global, a lit area, a register header
and a few macros. --includes DIR cuts stretches of any of them into include files written to
DIR (some nested), each replaced by its .include line; DIR also gets the register header.
"""
import random
import sys


def smooth(r):
    n = r.randint(3, 60)
    names = ["L%d" % i for i in range(1, n + 1)]
    lines = ["\t.area code"]
    macro = r.random() < 0.4
    if macro:
        lines += ["\t.macro mm", "lp:\tnop", "\txcall lp", "\txjmp %s" % r.choice(names), "\tendm"]
    consts = []
    pending = names[:]
    r.shuffle(pending)
    last, near_ok = None, False

    def diff():
        return "(%s-%s)" % (r.choice(names), r.choice(names))

    for _ in range(r.randint(10, 200)):
        k = r.random()
        if k < 0.15 and pending:
            last = pending.pop()
            lines.append("%s:" % last)
            near_ok = True
        elif k < 0.35:
            lines.append("\t%s %s" % (r.choice(["xcall", "xjmp"]), r.choice(names)))
        elif k < 0.40 and last and near_ok:
            lines.append("\t%s %s" % (r.choice(["call", "jmp", "jz", "jnc"]), last))
        elif k < 0.46:
            lines.append("\t.blkb %d" % r.choice([1, 2, 50, 700, 1500, 2100, 3000]))
            near_ok = False
        elif k < 0.50:
            lines.append("\t.blkb %s&%d" % (diff(), r.choice([3, 15, 255])))
        elif k < 0.55:
            c = "K%d" % len(consts)
            consts.append(c)
            value = r.choice([diff(), str(r.randint(0, 99)), r.choice(names), diff() + "&7"])
            lines.append("%s: equ %s" % (c, value))
        elif k < 0.58 and consts:
            lines.append("\t.blkb %s&%d" % (r.choice(consts), r.choice([1, 7])))
        elif k < 0.62:
            lines.append("\t.if %s&%d" % (diff(), r.choice([1, 8, 256, 2048])))
            lines.append("\t" + r.choice(["nop", "xcall %s" % r.choice(names), "mov A, 5", ".blkb 4"]))
            if r.random() < 0.4:
                lines.append("\t.else")
                lines.append("\t" + r.choice(["xjmp %s" % r.choice(names), ".blkb 2"]))
            lines.append("\t.endif")
        elif k < 0.66:
            lines.append("\t.word %s, %s" % (r.choice(names), diff()))
        elif k < 0.69:
            lines.append("\t.byte %s&255" % diff())
        elif k < 0.73 and macro:
            lines.append("\tmm")
        elif k < 0.76 and consts:
            lines.append("\tmov [X+%s], A" % r.choice(consts))
        elif k < 0.78:
            lines.append("\t.even")
        else:
            lines.append("\t" + r.choice(["nop", "mov A, 3", "adc A, [0x10]", "push A",
                                          "mov A, [%s]" % r.choice(names)]))
    lines += ["%s:\tnop" % nm for nm in pending]
    return lines


def rough(r):
    names = ["L%d" % i for i in range(1, r.randint(3, 40) + 1)]
    others = ["f%d" % i for i in range(r.randint(0, 4))]
    every = names + others
    areas = ["code", "c2", "c3"][:r.randint(1, 3)]
    lines = []
    if r.random() < 0.3:
        lines += ["\t.macro mm", "lp:", "\txcall lp", "\tjz lp", "\t.endm"]
    consts, defined = [], []

    def target():
        return "ext%d" % r.randint(0, 2) if r.random() < 0.05 else r.choice(every)

    def expr():
        k = r.random()
        if k < 0.5:
            return target()
        if k < 0.6:
            return "%s+%d" % (target(), r.randint(0, 5))
        if k < 0.7:
            return "(%s-%s)&15" % (r.choice(names), r.choice(names))
        if k < 0.8 and consts:
            return r.choice(consts)
        return str(r.randint(0, 255))

    if r.random() < 0.2:
        lines.append("\t.export %s" % r.choice(every))
    lines.append("\t.area %s" % r.choice(areas))
    pending = every[:]
    r.shuffle(pending)
    for _ in range(r.randint(10, 120)):
        k = r.random()
        if k < 0.14 and pending:
            nm = pending.pop()
            defined.append(nm)
            lines.append("%s:" % nm)
            if r.random() < 0.3:
                lines.append(".%d:" % r.randint(1, 3))
        elif k < 0.16 and defined:
            lines.append("%s:" % r.choice(defined))
        elif k < 0.30:
            lines.append("\t%s %s" % (r.choice(["xcall", "xjmp"]), expr()))
        elif k < 0.38:
            lines.append("\t%s %s" % (r.choice(["call", "jmp", "jz", "jnc"]), target()))
        elif k < 0.44:
            lines.append("\t.blkb %d" % r.choice([1, 3, 100, 1000, 2100, 3000]))
        elif k < 0.48:
            lines.append("\t.blkb (%s-%s)&7" % (r.choice(names), r.choice(names)))
        elif k < 0.53:
            c = "K%d" % len(consts)
            consts.append(c)
            lines.append("%s: equ %s-%s" % (c, r.choice(names), r.choice(names)))
        elif k < 0.57:
            lines.append("\t.if (%s-%s)&%d" % (r.choice(names), r.choice(names), r.choice([1, 8, 4096])))
            lines.append("\t%s" % r.choice(["nop", "xcall %s" % r.choice(names), "mov A, 5"]))
            lines.append("\t.endif")
        elif k < 0.62:
            lines.append("\t.word %s, %s" % (expr(), expr()))
        elif k < 0.66:
            lines.append("\t.byte %s" % expr())
        elif k < 0.70:
            lines.append("\t.area %s" % r.choice(areas))
        elif k < 0.73:
            lines.append("\tmm")
        elif k < 0.76:
            lines.append("\tmov [X+%s], A" % expr())
        else:
            lines.append("\t" + r.choice(["nop", "mov A, 3", "push A", "mov A, [%s]" % expr()]))
    for nm in pending:
        if r.random() < 0.85:
            lines.append("%s:" % nm)
        lines.append("\tnop")
    return lines


def repeats(r):
    # Half of the sources keep clear of every message, so that their objects and listings
    # are compared too.
    clean = r.random() < 0.5
    pool = ["nop", "push A", "pop X", "mov A, 3", "mov [X+0x10], 0x20", "mov [X+0x10], 0x21",
            "adc A, [0x10]", "and F, 0x0F", "cpl", "cpl A", "mov A, .", "mov A, L1",
            "mov A, K0", "mov A, 'z'", "jmp L1", "xcall L2", "lcall 0x1234", "swap A, X",
            "tst [X+1], 7", "mov X, SP", "or reg[0x20], 1", "mov A, [0x10] ; note", "nop\r",
            "  mov A, 3"]
    if not clean:
        pool += ["nop x", "push [0x10]", "mov A, 1/0", "mov [0x1"]
    pool = r.sample(pool, r.randint(4, len(pool)))
    lines = ["\t.area code", "L1:"]
    k_value = 0
    serial = 2
    for _ in range(r.randint(20, 300)):
        k = r.random()
        text = r.choice(pool)
        serial += 1
        if k < 0.55:
            lines.append("\t" + text)
        elif k < 0.62:
            lines.append("L%d:\t%s" % (r.randint(3, 5) if not clean else serial, text))
        elif k < 0.66:
            lines.append("\tq%d: %s" % (r.randint(1, 3) if not clean else serial, text))
        elif k < 0.70:
            k_value += 1
            lines.append("K0: equ %d" % k_value)
        elif k < 0.74:
            lines += ["\t.if %d" % r.randint(0, 1), "\t" + text, "\t.endif"]
        elif k < 0.77:
            lines += ["\t.section", "s%d:\t%s" % (serial, text), "\t.endsection"]
        elif k < 0.81 and not clean:
            lines += [r.choice(["\t.section", "\t.literal"]), "\t" + text,
                      r.choice(["\t.endsection", "\t.endliteral"])]
        elif k < 0.86:
            lines.append("\t.area %s" % r.choice(["code", "c2", "c3"]))
        elif k < 0.87 and not clean:
            lines.append("\t.area r1 (ram)")
        elif k < 0.89 and not clean:
            mnemonic = text.split()[0] if text.split() else "nop"
            lines += ["\t.if 0", "\t.macro %s" % mnemonic, "\t.byte 0x55", "\tendm", "\t.endif"]
        else:
            lines.append("\t.byte %d, %d" % (r.randint(0, 255), r.randint(0, 255)))
    lines.append("L2:\tnop")
    return lines


def replayable(r):
    # Only statements whose effect a run of pass 1 can take from the record of pass 0:
    # instructions, labels (some set twice, some temporary), xcall/xjmp near and far,
    # constants, data naming labels, externals and the location, .export, area switches.
    # Long texts put labels far apart; now and then a statement the record cannot hold
    # stands somewhere in the source, so that the record is dropped part way.
    names = ["L%d" % i for i in range(1, r.randint(3, 50) + 1)]
    areas = ["code", "c2", "c3"][:r.randint(1, 3)]
    lines = []
    if r.random() < 0.3:
        lines.append("\t.export %s" % ", ".join(r.sample(names, min(3, len(names)))))
    lines.append("\t.area %s" % r.choice(areas))
    consts, defined = [], []
    pending = names[:]
    r.shuffle(pending)
    rough = r.random() < 0.3

    if rough and r.random() < 0.3:
        lines.append("\t%s .1" % r.choice(["jmp", "xcall", ".word"]))   # no owner yet
    # Macros with labels of their own, one expanded inside the other, and now and then one
    # with a temporary label (which the record does not hold).
    macros = r.random() < 0.5
    if macros:
        lines += ["\t.macro inner(v)", "il:\tmov A, @v", "\txjmp il", "\tendm",
                  "\t.macro outer(t, n)", "ol:\txcall @t", "\tinner @n",
                  "\t.ascii \"%s\"" % ("y" * r.choice([1, 300, 1500])), "\tjz ol", "\tendm"]
        if rough:
            lines += ["\t.macro tmp", ".1:\tnop", "\tjmp .1", "\tendm"]
    # Half of the sources keep clear of messages, so that their objects and listings are
    # compared too: near branches only to the last label when it is close, no differences.
    clean = not rough and r.random() < 0.6
    near = []   # the label near branches may take

    def target():
        k = r.random()
        if k < 0.05:
            return "ext%d" % r.randint(0, 2)
        if k < 0.08 and defined and not clean:
            return ".%d" % r.randint(1, 2)
        return r.choice(names)

    def expr():
        k = r.random()
        if k < 0.4:
            return target()
        if k < 0.5:
            return "%s+%d" % (target(), r.randint(0, 5))
        if k < 0.6 and not clean:
            return "(%s-%s)&15" % (r.choice(names), r.choice(names))
        if k < 0.7 and consts:
            return r.choice(consts)
        if k < 0.75:
            return "."
        return str(r.randint(0, 255))

    for _ in range(r.randint(10, 250)):
        k = r.random()
        if k < 0.13 and pending:
            nm = pending.pop()
            defined.append(nm)
            lines.append("%s:%s" % (nm, r.choice(["", "", ":", "\tnop"])))
            near[:] = [nm]
            if r.random() < 0.3:
                lines.append(".%d:" % r.randint(1, 2))
        elif k < 0.15 and defined and rough:
            lines.append("%s:" % r.choice(defined))
        elif k < 0.33:
            lines.append("\t%s %s" % (r.choice(["xcall", "xjmp"]),
                                       expr() if rough else target()))
        elif k < 0.40 and (near or not clean):
            lines.append("\t%s %s" % (r.choice(["call", "jmp", "jz", "jnc", "index"]),
                                       near[0] if clean else target()))
        elif k < 0.48:
            size = r.choice([10, 100, 400, 900])
            lines.append("\t.ascii \"%s\"" % ("x" * size))
            if size > 100:
                near[:] = []
        elif k < 0.53:
            c = "K%d" % len(consts)
            consts.append(c)
            value = str(r.randint(0, 99)) if r.random() < 0.97 else "%s-%s" % (r.choice(names), r.choice(names))
            lines.append("%s: equ %s" % (c, value))
        elif k < 0.55 and consts and rough:
            lines.append("%s: equ %d" % (r.choice(consts), r.randint(0, 9)))
        elif k < 0.61:
            lines.append("\t.word %s, %s" % (expr(), expr()))
        elif k < 0.65:
            lines.append("\t.byte %s, %d" % (expr(), r.randint(0, 255)))
        elif k < 0.69 and len(areas) > 1:
            lines.append("\t.area %s" % r.choice(areas))
            near[:] = []
        elif k < 0.72:
            lines.append("\tmov [X+%s], A" % expr())
        elif k < 0.725:
            lines.append(r.choice(["\t.blkb %s" % r.choice(names), "\t.if 1", "\t.endif"]) if rough
                         else "\t.long %s" % expr())
        elif k < 0.745:
            # Held by the record too: blocks of a plain size, alignment, debug directives and
            # macro definitions (not their use).
            lines.append(r.choice(["\t.blkb %d" % r.choice([1, 3, 700]), "\t.even", "\t.odd",
                                   "\t.dbline %d" % r.randint(1, 99),
                                   "\t.dbfile f.c\n\t.dbfunc e f _f fV",
                                   "\t.macro m%d\n\tnop\n\tendm" % r.randint(0, 9)]))
        elif k < 0.80 and macros:
            lines.append(r.choice(["\touter %s, %d" % (target(), r.randint(0, 9)),
                                   "\tinner %d" % r.randint(0, 9)] + (["\ttmp"] if rough else [])))
        elif k < 0.83:
            # Conditions on constants set before (the same in every run), on labels and on
            # names set later (which may come out differently from one run to the next).
            cond = r.choice(consts[-3:] + ["1", "0"] if consts else ["1", "0"])
            if r.random() < 0.2:
                cond = r.choice(["%s-%s" % (r.choice(names), r.choice(names)), "K%d" % (len(consts) + 1),
                                 r.choice(names)])
            lines += ["\t.if %s" % cond, "\t" + r.choice(["nop", "xjmp %s" % target(), ".blkb 600"])]
            if r.random() < 0.5:
                lines += ["\t.else", "\t.ascii \"%s\"" % ("z" * r.choice([2, 800]))]
            lines.append("\t.endif")
        else:
            lines.append("\t" + r.choice(["nop", "mov A, 3", "push A", "mov A, [%s]" % expr(),
                                           "lcall %s" % target(), "mov A, K0" if consts else "nop"]))
    for nm in pending:
        if r.random() < 0.9:
            lines.append("%s:" % nm)
        lines.append("\tnop")
    return lines


def compiler(r):
    lines = ['\t.include "regs.inc"', "\t.module prog.c", "\t.area text"]
    if r.random() < 0.5:
        lines += ["\t.macro save2", "\tpush A", "\tpush X", "\tendm",
                  "\t.macro wait(n)", "\tmov X, @n", "w:\tdec X", "\tjnz w", "\tendm"]
    lines.append("\t.dbfile prog.c")
    funcs = ["_f%d" % i for i in range(r.randint(2, 12))]
    label = 0
    for fn in funcs:
        lines += ["\t.dbfunc e %s %s fV" % (fn[1:], fn), "%s::" % fn]
        if r.random() < 0.4:
            lines.append("\tsave2")
        line_no = r.randint(1, 50)
        for _ in range(r.randint(2, 25)):
            line_no += r.randint(1, 3)
            lines += [";  x = y + %d;" % r.randint(0, 9), "\t.dbline %d" % line_no]
            k = r.random()
            if k < 0.25:
                lines.append("\txcall %s" % r.choice(funcs + ["_ext%d" % r.randint(0, 3)]))
            elif k < 0.35:
                label += 1
                lines += ["\tjz L%d" % label, "\tmov A, [X+%d]" % r.randint(0, 9),
                          "L%d:" % label]
            elif k < 0.42:
                lines.append("\t.blkb %d" % r.choice([1, 40, 900, 2100]))
            elif k < 0.47:
                lines.append("\twait %d" % r.randint(1, 9))
            elif k < 0.52:
                lines += ["\t.if (%s-%s)&%d" % (fn, r.choice(funcs), r.choice([1, 256])),
                          "\tnop", "\t.else", "\tmov A, PORT0", "\t.endif"]
            elif k < 0.56:
                lines.append("\t.dbsym l t%d %d I" % (label, r.randint(0, 9)))
            else:
                lines.append("\t" + r.choice(["mov A, [X+2]", "push X", "pop A", "mov [X+1], A",
                                               "add A, 1", "ret"]))
        lines += ["\tret", "\t.dbend"]
        if r.random() < 0.5:
            g = "_g%s" % fn[2:]
            lines += ["\t.area data", "%s::\t.blkb %d" % (g, r.choice([1, 2, 4])),
                      "\t.dbsym e %s %s I" % (g[1:], g), "\t.area text"]
    lines += ["\t.area lit", "_str::\t.ascii \"hello\"", "\t.area text"]
    return lines


# Cuts stretches of the lines into include files in folder, each replaced by its .include line;
# now and then an include file includes the next one.
def with_includes(r, lines, folder):
    with open("%s/regs.inc" % folder, "w") as f:
        f.write("PORT0: equ 0x20\nPORT1: equ 0x21\n")
    out, k = [], 0
    i = 0
    while i < len(lines):
        if r.random() < 0.08 and k < 12 and not lines[i].lstrip().startswith(("endm", ".macro")):
            n = r.randint(1, 30)
            part = lines[i:i + n]
            # A macro definition or a conditional stays whole: cut only at balanced points.
            if sum(p.count(".macro") - p.count("endm") for p in part) == 0 and \
                    sum(p.count(".if") - p.count(".endif") for p in part) == 0:
                name = "part%d.s" % k
                k += 1
                if r.random() < 0.3 and n > 2:
                    inner = "part%d.s" % k
                    k += 1
                    with open("%s/%s" % (folder, inner), "w") as f:
                        f.write("\n".join(part[n // 2:]) + "\n")
                    part = part[:n // 2] + ['\t.include "%s"' % inner]
                with open("%s/%s" % (folder, name), "w") as f:
                    f.write("\n".join(part) + "\n")
                out.append('\t.include "%s"' % name)
                i += n
                continue
        out.append(lines[i])
        i += 1
    return out


def main():
    seed = int(sys.argv[1])
    r = random.Random(seed)
    args = sys.argv[2:]
    if "--repeats" in args:
        lines = repeats(r)
    elif "--replayable" in args:
        lines = replayable(r)
    elif "--rough" in args:
        lines = rough(r)
    elif "--compiler" in args:
        lines = compiler(r)
    else:
        lines = smooth(r)
    if "--includes" in args:
        lines = with_includes(r, lines, args[args.index("--includes") + 1])
    print("\n".join(lines))


if __name__ == "__main__":
    main()
