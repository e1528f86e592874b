#!/usr/bin/env python3
"""Name lookups grow with the work, not with the names there are: each shape of
bench/gen_slow_names.py, with eight times the names, takes at most 2.5 times the processor time
(a lookup that walked a list took eight times as long). The least of three runs of each counts,
so that a busy machine does not decide.

    name_growth.py TROVIX GENERATOR [CALLS]

CALLS (default 16) sets how often the tree of each shape is called: its lookups must outweigh
the definitions of the names, which grow with them as they should.
"""
import os
import resource
import subprocess
import sys
import tempfile

BASE = {"defines": 190, "locals": 500, "temps": 440}
FACTOR = 8
LIMIT = 2.5
RUNS = 3


def cpu_of(trovix, source, workdir):
    """The least processor time of RUNS runs of the assembler on the source."""
    best = None
    for _ in range(RUNS):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        done = subprocess.run([trovix, source], cwd=workdir, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        if done.returncode != 0:
            sys.exit("FAIL: %s: status %d: %s" % (source, done.returncode, done.stderr[:300]))
        spent = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        best = spent if best is None else min(best, spent)
    return best


def main():
    trovix, generator = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    calls = int(sys.argv[3]) if len(sys.argv) > 3 else 16
    failed = False
    with tempfile.TemporaryDirectory() as work:
        for shape, names in BASE.items():
            times = []
            for n in (names, names * FACTOR):
                source = os.path.join(work, "%s-%d.s" % (shape, n))
                subprocess.run([sys.executable, generator, "--shape", shape, "--names", str(n),
                                "--calls", str(calls), source], check=True)
                times.append(cpu_of(trovix, source, work))
            ratio = times[1] / max(times[0], 0.01)
            print("%-8s %5d names %.3f s, %5d names %.3f s: %.2f" %
                  (shape, names, times[0], names * FACTOR, times[1], ratio))
            # Below 50 ms the clock's grain decides: such a run is linear enough.
            if ratio > LIMIT and times[1] > 0.05:
                print("FAIL: %s grows %.2f times with %d times the names" % (shape, ratio, FACTOR))
                failed = True
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
