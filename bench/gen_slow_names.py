#!/usr/bin/env python3
"""Small sources (a few KB) whose every line looks up a name among many: the shapes that made
name lookups walk a list, each a valid program (status 0).

    gen_slow_names.py --shape defines|locals|temps [--names N] OUT.s

defines: N text defines whose names fall into the chain of the name Q (their letters add up to
         Q's modulo 128), then a 16 x 16 macro tree whose leaf line names Q 400 times.
locals:  a macro whose body defines N macro-local labels and then calls the same tree, whose
         leaf names the plain (global) Q: every use searches the enclosing expansions first.
temps:   one label owning N temporary labels, .1 the oldest (last in its owner's list), then
         the tree with a leaf that names .1 330 times (found through the owners around it).
Defaults are the sizes the issue measured: 190, 500 and 440 names, and 40 calls of the tree.
"""
import argparse

DEFAULT_NAMES = {"defines": 190, "locals": 500, "temps": 440}


def same_chain_names(count):
    """Names whose character codes add up to those of Q modulo 128 (the chain Q is looked up
    in): D, three letters, and a last character that makes up the sum."""
    target = ord("Q")
    letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
    names = []
    for a in letters:
        for b in letters:
            for c in letters:
                prefix = "D" + a + b + c
                last = chr((target - sum(map(ord, prefix))) % 128)
                if last.isalnum() or last == "_":
                    names.append(prefix + last)
                    if len(names) == count:
                        return names
    return names


def tree(leaf_line):
    """leaf expands to the line; mid calls leaf 16 times, top calls mid 16 times."""
    lines = ["\t.macro leaf", leaf_line, "\tendm", "\t.macro mid"]
    lines += ["\tleaf"] * 16
    lines += ["\tendm", "\t.macro top"]
    lines += ["\tmid"] * 16
    lines += ["\tendm"]
    return lines


# Calls of the tree: 40 x 256 leaf lines, about half the expansion work one pass allows.
TOP_CALLS = 40


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--shape", required=True, choices=sorted(DEFAULT_NAMES))
    ap.add_argument("--names", type=int)
    ap.add_argument("--calls", type=int, default=TOP_CALLS,
                    help="calls of the tree (each 256 leaf lines); default %d" % TOP_CALLS)
    ap.add_argument("out")
    args = ap.parse_args()
    n = args.names or DEFAULT_NAMES[args.shape]

    lines = ["\t.area code", "Q:\tequ 1"]
    if args.shape == "defines":
        names = same_chain_names(n)
        assert len(names) >= n, "not enough names in one chain"
        lines += ["\t.define %s Q" % name for name in names[:n]]
        lines += tree("\tmov A, " + "+".join(["Q"] * 400))
        lines += ["\ttop"] * args.calls
    elif args.shape == "locals":
        lines += tree("\tmov A, " + "+".join(["Q"] * 400))
        lines += ["\t.macro big"]
        lines += ["l%d:\tnop" % i for i in range(n)]
        lines += ["\ttop"] * args.calls
        lines += ["\tendm", "\tbig"]
    else:
        terms = [".1" if i % 2 == 0 else "-.1" for i in range(330)]
        lines += tree("\tmov A, " + "".join(t if i == 0 or t.startswith("-") else "+" + t
                                            for i, t in enumerate(terms)))
        lines += ["owner:", ".1:\tnop"]
        lines += [".t%d:\tnop" % i for i in range(2, n + 1)]
        lines += ["\ttop"] * args.calls
    with open(args.out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
