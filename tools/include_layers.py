#!/usr/bin/env python3
"""Reports the includes between the folders of src/ that run against the layers the folders are
meant to form, from the bottom: util, expr, symbols, output, target, statements, passes,
library, driver, lsp (the language server, beside the command line).
An include of a folder higher up, or one that closes a cycle of folders, is listed with its file
and line; the exit status is 1 when there is any (0 with --report, which only lists them).

    tools/include_layers.py [--report] [SRC]
"""
import os
import re
import sys

LAYERS = ["util", "expr", "symbols", "output", "target", "statements", "passes", "library", "driver", "lsp"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(path, src):
    rel = os.path.relpath(path, src)
    return rel.split(os.sep)[0]


def main():
    args = [a for a in sys.argv[1:] if a != "--report"]
    report_only = len(args) != len(sys.argv) - 1
    src = args[0] if args else os.path.join(os.path.dirname(__file__), "..", "src")
    src = os.path.abspath(src)
    upward = []
    edges = {}
    for root, _, files in os.walk(src):
        for name in sorted(files):
            path = os.path.join(root, name)
            here = folder_of(path, src)
            if here not in LAYERS:
                # A folder of its own that no layer names has no place in the order.
                if os.path.dirname(path) != src:
                    upward.append("%s: folder %s is not one of the layers" %
                                  (os.path.relpath(path, src), here))
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = os.path.normpath(os.path.join(root, m.group(1)))
                    there = folder_of(target, src)
                    if there == here or there not in LAYERS:
                        continue
                    edges.setdefault(here, set()).add(there)
                    if LAYERS.index(there) > LAYERS.index(here):
                        upward.append("%s:%d: %s includes %s (higher up)" %
                                      (os.path.relpath(path, src), number, here, there))
    for line in upward:
        print(line)
    # The folders that reach each other through includes form one cycle.
    def reach(start):
        seen, todo = set(), [start]
        while todo:
            for nxt in edges.get(todo.pop(), ()):
                if nxt not in seen:
                    seen.add(nxt)
                    todo.append(nxt)
        return seen
    cyclic = sorted((f for f in LAYERS if f in reach(f)), key=LAYERS.index)
    if cyclic:
        print("folders in include cycles: " + " ".join(cyclic))
    print("%d includes run up the layers" % len(upward))
    return 0 if report_only or (not upward and not cyclic) else 1


if __name__ == "__main__":
    sys.exit(main())
