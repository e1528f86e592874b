#!/usr/bin/env python3
"""A random source that uses the extensions of the language among the statements the pass
shortcuts care about: .ifdef/.ifndef of names defined before, after or never, .rept blocks
(nested, 0 to 3 times), .warning, macros with arguments, labels, temporary labels, equ
constants named in sums, xcall/xjmp, storage. Most come out status 0.

    gen_extension_source.py SEED > t.s

fuzz/compare_plain.sh's loop with this generator in place of gen_pass_source.py compares a run
with the shortcuts against --plain-passes.
"""
import random
import sys

CONSTANTS = ["A%d" % i for i in range(6)]


class source:
    def __init__(self, seed):
        self.r = random.Random(seed)
        self.names = list(CONSTANTS)   # names a statement may refer to
        self.macros = []
        self.labels = 0

    def statement(self, level=0):
        r = self.r
        k = r.randrange(14)
        # Blocks and bodies are read more than once: no label in them is defined once only.
        if level > 0 and k in (0, 7):
            k = 13
        name = r.choice(self.names)
        if k == 0:
            self.labels += 1
            self.names.append("U%d" % self.labels)
            return ["U%d:\tnop" % self.labels]
        if k == 1:
            return ["%s:\tequ %d" % (r.choice(CONSTANTS), r.randrange(50))]
        if k == 2:
            return ["\tmov A, %s+%s-%s" % tuple(r.choice(CONSTANTS) for _ in range(3))]
        if k == 3:
            return ["\txjmp %s" % name]
        if k == 4:
            lines = ["\t.ifdef %s" % name] + self.statement(level + 1)
            if r.random() < 0.5:
                lines += ["\t.else"] + self.statement(level + 1)
            return lines + ["\t.endif"]
        if k == 5:
            return ["\t.ifndef %s" % name] + self.statement(level + 1) + ["\t.endif"]
        if k == 6 and level < 2:
            body = []
            for _ in range(r.randrange(1, 4)):
                body += self.statement(level + 1)
            return ["\t.rept %d" % r.randrange(0, 4)] + body + ["\t.endr"]
        if k == 7:
            t = r.randrange(1000)
            return [".t%d:\tjmp .t%d" % (t, t)]
        if k == 8 and self.macros:
            return ["\t%s %d" % (r.choice(self.macros), r.randrange(9))]
        if k == 9 and level == 0 and len(self.macros) < 3:
            macro = "m%d" % len(self.macros)
            self.macros.append(macro)
            body = []
            for _ in range(r.randrange(1, 4)):
                body += self.statement(2)
            return ["\t.macro %s(v)" % macro, "\tmov A, @v"] + body + ["\tendm"]
        if k == 10:
            return ["\t.blkb %d" % r.randrange(5)]
        if k == 11:
            return ["\t.warning \"w %s\"" % name] if r.random() < 0.3 else ["\tinc A"]
        if k == 12:
            return ["\txcall %s" % name]
        return ["\tnop"]


def main():
    s = source(int(sys.argv[1]))
    lines = ["%s:\tequ %d" % (c, i) for i, c in enumerate(CONSTANTS)] + ["\t.area code", "start:"]
    for _ in range(s.r.randrange(5, 40)):
        lines += s.statement()
    print("\n".join(lines))


if __name__ == "__main__":
    main()
