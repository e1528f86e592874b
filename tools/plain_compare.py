#!/usr/bin/env python3
"""Assembles random sources with the shortcuts between passes and with --plain-passes, and
compares everything the two runs give: status, standard output and error, and every file left
behind (object, listing, dependency file).

    tools/plain_compare.py --trovix PATH [--count N] [--seed S] [--jobs J] [--keep DIR]

Seeds S to S+N-1 (defaults 1 and 300) each make one source, with include files and a command
line of their own: labels (plain, global, temporary), equ constants set forwards, backwards,
again and inside conditional blocks, --defsym and -D, .if/.ifdef/.ifndef, .rept, macros with
local labels, include files (also inside conditionals, switching areas), several areas (some
absolute), blocks sized by constants and by label distances, data, instructions, short
branches, and xcall/xjmp to near and far labels, expressions, external names and the location
counter; some sources keep to the statements the first pass can record for the later runs.
Most sources assemble, so that objects and listings get compared; some are wrong on purpose,
a few with more errors than the message limit lets through.

Both runs of a seed use one folder, emptied of the first run's outputs before the second, so
that paths in messages and debug records are the same and nothing of one run meets the other.
A seed that differs is printed with its command line and a short diff, and kept in
DIR/seed-N (default: a new folder /tmp/plain-compare-*): its inputs in run/, each run's results
in fast/ and plain/, and rerun.sh to run it again. The exit status is 1 when any seed differed.
"""
import argparse
import collections
import concurrent.futures
import difflib
import os
import random
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

TIMEOUT_SECONDS = 60

# --- the sources ----------------------------------------------------------------------------

NUMBERS = ["0", "1", "2", "3", "5", "7", "9", "0x10", "$20", "0b101", "%11", "12h", "017",
           "0FFh", "100", "255", "300", "-1"]
SMALL_NUMBERS = ["0", "1", "2", "3", "4", "7", "0x10", "%11", "12h"]
BIG_BLOCKS = [2000, 2040, 2045, 2047, 2100, 2500, 3000]
SMALL_BLOCKS = [1, 2, 3, 4, 7, 16, 50, 100, 700, 1500]
PLAIN_INSTRUCTIONS = [
    "nop", "ret", "reti", "ssc", "romx", "push A", "pop X", "push X", "pop A", "inc A", "dec X",
    "asl A", "rrc A", "cpl", "mov A, X", "mov X, A", "swap A, X", "mov X, SP", "swap SP, A",
]
# The statements that place code or data, which a RAM area does not take.
PLACES_CODE = ("instr", "xbranch", "data", "invoke", "rept", "include", "debug")
# Instructions with operand slots: {v} is a byte value, absolute or relocatable.
VALUE_INSTRUCTIONS = [
    "mov A, {v}", "mov A, [{v}]", "mov [{v}], A", "mov X, {v}", "mov A, [X+{v}]",
    "mov [X+{v}], A", "mov reg[{v}], A", "mov A, reg[X+{v}]", "mov [{v}], {v}", "add A, {v}",
    "adc A, [{v}]", "sub A, [X+{v}]", "sbb [{v}], A", "and A, {v}", "or [X+{v}], {v}",
    "xor F, {v}", "and reg[{v}], {v}", "cmp A, {v}", "cmp [{v}], {v}", "inc [{v}]",
    "dec [X+{v}]", "rlc [{v}]", "asl [X+{v}]", "tst [{v}], {v}", "swap A, [{v}]",
    "mvi A, [{v}]", "add SP, {v}",
]
# Instruction texts that name nothing: each gives the same bytes wherever it stands.
POOL_PLAIN = [
    "nop", "push A", "pop X", "mov A, 3", "mov [X+0x10], 0x20", "mov [X+0x10], 0x21",
    "adc A, [0x10]", "and F, 0x0F", "cpl", "mov A, 'z'", "swap A, X", "tst [X+1], 7",
    "mov X, SP", "or reg[0x20], 1", "mov A, [0x10] ; note", "  mov A, 3", "add A, 5",
    "lcall 0x1234", "add A, 5\t// again", "and reg[0x20], 0x01", "and reg[0x20], 0x02",
    "tst [X+0x10], 0x44", "tst [X+0x10], 0x45", "mov A, 300", "add A, -200", "mov [0x100], A",
]
# Statements the record of the first pass does not hold.
UNHELD = [
    "\t.even", "\t.odd", "\t.blkb 3", "\t.if 1\n\tnop\n\t.endif", "\txcall {L}+1",
    "{C}: equ {L}-{L}", "\t.define QQ {L}", "\t.rept 2\n\tnop\n\t.endr",
    "\t.macro mq\nmql:\tnop\n\txcall mql\n\tendm\n\tmq", "\t.dbfile gen.c",
    "\t.section\nsct:\tnop\n\t.endsection", "\txjmp .",
]
# Lines that are wrong in some way; the sources meant to fail draw from them.
ERROR_LINES = [
    "\tnop x", "\tbogus 1, 2", "\tmov A,", "\t.byte (1", "\tjz", "\txcall", "\tmov [X+, A",
    "[x", "\t.export nothere", "\t.error \"bad value\"", "\tadd A, {lab} * 2", "\t.endif",
    "\tcall {ext} + {ext}", "\t.byte 09", "\t.word 1.5", "\tmov A, [09]", "\tpush [0x10]",
    "\tmov A, 1 2", "\t.if {lab}\n\tnop\n\t.endif", "\t.rept {ext}\n\tnop\n\t.endr",
    "\tmov A, 5 - {lab}", "\t.ascii", "\t.area q (bogus)", "\tlcall", "\t.blkb", "\t.org 4",
    ".3:\tnop", "\tjmp {lab}+3000", "\t.endr", "\tendm", "\t.ifdef", "\t.rept -1\n\t.endr",
    "\t.include \"missing.s\"",
]


class Source:
    """One random source: its files (path -> text) and its command line.

    Sources of the kind "valid" are written to assemble: their labels are defined once, outside
    conditional blocks and in the code area; blocks whose condition may read otherwise in the
    first pass than in the later ones hold no labels, macros or includes; sizes and repetition
    counts come only from numbers and constants that every pass reads alike. "listed" sources
    are valid ones that keep (but for now and then one statement) to what the first pass can
    write down for the later runs to follow: no text defines, .rept or .org, xcall/xjmp to one
    name or a number, sizes and conditions from numbers and constants set once before;
    "replayable" ones keep to the simplest of those statements. "rough" sources let go of the
    rules and add a few wrong lines and rare shapes ("rough listed": among the statements the
    first pass writes down); "errors" sources add many wrong lines.
    """

    def __init__(self, seed):
        r = self.r = random.Random(seed)
        self.kind = r.choices(["valid", "listed", "replayable", "rough", "errors"],
                              weights=[35, 20, 10, 27, 8])[0]
        self.valid = self.kind in ("valid", "listed", "replayable")
        # "listed": a valid source that keeps, but for now and then a line, to the statements
        # whose effect the first pass can write down for the later runs to follow; "replayable"
        # ones keep to the simplest of them.
        self.listed = self.kind in ("listed", "replayable")
        if self.kind == "rough" and r.random() < 0.4:
            # The hazards of a rough source, among statements the first pass writes down.
            self.listed = True
            self.kind = "rough listed"
        self.loose = r.random() < 0.3      # a listed source with one statement that is not
        self.set_count = {}                # constant -> how often set so far
        self.fold = r.random() < 0.15
        self.no_text = r.random() < 0.07
        self.code_area = "code" if (self.no_text or r.random() < 0.6) else "text"
        self.files = {}
        self.options = []

        # Where the files live: the source in the folder or in w/, the include files beside it
        # or in inc/ under it (found through -I, or through a path in quotes).
        self.src_dir = "w/" if r.random() < 0.2 else ""
        inc_sub = r.random() < 0.25
        self.inc_dir = self.src_dir + ("inc/" if inc_sub else "")
        self.inc_by_path = inc_sub and r.random() < 0.5
        if inc_sub and not self.inc_by_path:
            self.options += ["-I" + self.inc_dir] if r.random() < 0.5 else ["-I", self.inc_dir]

        self.labels = ["L%d" % i for i in range(r.randint(3, 28))]
        self.pending = self.labels[:]      # labels still to be defined
        r.shuffle(self.pending)
        self.defined = []                  # (label, estimated address) in the code area
        self.maybe = []                    # labels inside conditional blocks
        self.data_labels = []              # labels of the other areas
        self.label_defs = 0
        self.consts = ["C%d" % i for i in range(r.randint(1, 10))]
        self.assigned = set()              # constants set outside conditional blocks
        self.stable = set()                # constants every pass reads alike here
        # Names given a label by equ.
        self.pointers = ["P%d" % i for i in range(0 if self.listed else r.randint(0, 3))]
        self.externals = ["E%d" % i for i in range(r.randint(1, 3))]
        self.abs_names = self.consts[:]    # and the --defsym and -D names for constants
        self.target_names = []             # -D and .define names for labels
        self.macros = []                   # (name, formals as (name, kind), selects areas)
        self.includes = {}                 # file name -> whether reading it changes much
        self.include_stack = []
        self.include_assigns = {}          # file name -> the constants it sets
        self.include_size = {}             # file name -> its estimated size in the code area
        self.file_assigns = set()
        self.include_define = None
        self.deep_chains = 0
        self.areas = {"tbl": "", "vec": "(abs)", "bss": "(ram)", "lit": "(rel, rom)"}
        self.created_areas = set()
        self.cur_area = None if self.no_text else "text"     # None: not known here
        self.switched_from = None
        self.selections = 0
        self.near_branches = 0
        self.expansions = 0                # macro definitions, invocations and .rept blocks
        self.pos = 0                       # estimated location in the code area
        self.cond_depth = 0                # conditional blocks around the line
        self.unstable = 0                  # of those, the ones pass 0 may read otherwise
        self.error_budget = {"rough": r.randint(0, 2), "rough listed": r.randint(0, 1),
                             "errors": r.randint(3, 20)}.get(self.kind, 0)
        self.pool = []

        self.make_options()
        self.planned_defines = []
        if r.random() < 0.15 and not self.listed:
            self.planned_defines = ["QF%d" % i for i in range(r.randint(1, 2))]
            self.target_names += self.planned_defines
        self.cr_files = r.random() < 0.1
        if r.random() < 0.35:
            # A few texts that stand in many places: some name nothing, and give the same
            # bytes wherever they stand, others name things whose values change.
            self.pool = [r.choice(POOL_PLAIN) if r.random() < 0.6 else self.instruction_text()
                         for _ in range(r.randint(3, 8))]
            if not self.valid and r.random() < 0.3:
                self.pool.append(r.choice(["nop x", "push [0x10]", "mov [0x1", "mov A, 1 2"]))
        lines = []
        if self.no_text or self.code_area == "code":
            self.select_area(lines, self.code_area, "\t.area %s" % self.code_area)
        # The large memory model lets code and data go into RAM areas.
        self.lmm = self.kind != "replayable" and r.random() < 0.05
        if self.lmm:
            lines.append("\tcpu LMM")
        if self.kind == "replayable":
            self.replayable(lines)
        else:
            for _ in range(r.randint(0, 2) if r.random() < 0.6 else 0):
                lines += self.macro_definition()
            self.block(lines, r.randint(12, 110), 0)
        # What is still undefined: labels at the end, constants after them, so that every
        # name the source uses stands for something.
        self.go_code(lines)
        for name in self.pending:
            if self.valid or r.random() < 0.85:
                lines.append("%s:\t%s" % (name, r.choice(["nop", "ret", ".byte 1", "inc A"])))
        for name in self.consts:
            if name not in self.assigned and (self.valid or r.random() < 0.7):
                lines.append("%s: equ %s" % (name, r.choice(NUMBERS)))
        for name in self.pointers:
            if self.valid or r.random() < 0.7:
                lines.append("%s: equ %s" % (name, r.choice(self.labels)))
        self.files[self.src_dir + "prog.s"] = self.text(lines)
        self.source_arg = self.src_dir + "prog.s"
        self.stdin = None
        k = r.random()
        if k < 0.1:
            self.source_arg = "{DIR}/" + self.source_arg
        elif k < 0.13 and "-o" not in self.options:
            # The source from standard input: it needs an object name.
            self.stdin = self.files[self.source_arg]
            self.options += ["-o", "prog.o"]
            self.source_arg = "-"
        if r.random() < 0.05 and self.options:
            # The options from a response file, one of them maybe from a nested one.
            words = ['"%s"' % w if not w or " " in w else w for w in self.options]
            if len(words) > 1 and r.random() < 0.5:
                self.files["more.rsp"] = words.pop() + "\n"
                words.append("@more.rsp")
            self.files["opts.rsp"] = " ".join(words) + "\n"
            self.options = ["@opts.rsp"]

    def text(self, lines):
        """The text of a file: now and then with a carriage return before some line ends."""
        if self.cr_files and self.r.random() < 0.5:
            lines = [ln + "\r" if self.r.random() < 0.3 else ln for ln in lines]
        return "\n".join(lines) + "\n"

    def replayable(self, out):
        """Only statements whose effect the first pass can record for the later runs; in some
        sources one statement that it cannot, somewhere, so that the record is given up there."""
        r = self.r
        n = r.randint(15, 120)
        spot = r.randint(0, n - 1) if r.random() < 0.35 else -1
        twice = r.random() < 0.08
        choices = [("label", 10), ("temps", 3), ("instr", 14), ("xbranch", 14), ("branch", 5),
                   ("equ", 6), ("data", 5), ("text", 3), ("area", 3), ("export", 1),
                   ("misc", 2), ("twice", 1 if twice else 0)]
        undefined_export = r.random() < 0.2
        names = [c for c, _ in choices]
        weights = [w for _, w in choices]
        for i in range(n):
            if i == spot:
                line = r.choice(UNHELD)
                line = line.replace("{L}", r.choice(self.labels))
                line = line.replace("{C}", r.choice(self.consts))
                out.append(line)
                self.advance(10)
            what = r.choices(names, weights)[0]
            if what in ("label", "temps", "twice", "branch", "instr", "xbranch", "text") \
                    and self.cur_area != self.code_area:
                self.go_code(out)
            if what == "label" and self.pending:
                self.define_label(out, plain=True)
            elif what == "temps" and self.pending:
                self.temp_group(out)
            elif what == "twice" and self.defined:
                self.define_label(out, again=True, plain=True)
            elif what == "instr":
                if self.pool and r.random() < 0.5:
                    out.append("\t" + r.choice(self.pool))
                else:
                    out.append("\t" + self.instruction_text(plain=True))
                self.advance(3)
            elif what == "xbranch":
                out.append("\t%s %s" % (r.choice(["xcall", "xjmp"]), self.one_name()))
                self.advance(3)
            elif what == "branch":
                self.short_branch(out)
            elif what == "equ":
                name = r.choice(self.consts)
                self.assigned.add(name)
                out.append("%s: equ %s" % (name, r.choice(NUMBERS)))
            elif what == "data":
                if r.random() < 0.6:
                    items = [r.choice([self.one_name(), r.choice(NUMBERS)])
                             for _ in range(r.randint(1, 4))]
                    word = r.choice([".byte", ".word", "dwl", ".db"])
                    out.append("\t%s %s" % (word, ", ".join(items)))
                    self.advance(8)
                else:
                    out.append("\t.ascii \"%s\"" % r.choice(["abc", "x\\ty", "TAVIK"]))
                    self.advance(5)
            elif what == "text":
                # A stretch of text data that puts the labels after it out of short reach.
                for _ in range(r.randint(5, 30)):
                    width = r.randint(60, 120)
                    text = "".join(r.choice("abcdefghij ") for _ in range(width))
                    out.append("\t.ascii \"%s\"" % text)
                    self.advance(width)
            elif what == "area":
                name = r.choice(["tbl", "lit"])
                if r.random() < 0.35:
                    self.select_area(out, "data", "\t.data")
                else:
                    self.select_area(out, name, "\t.area %s" % name)
                for _ in range(r.randint(1, 3)):
                    if r.random() < 0.3:
                        label = "D%d" % len(self.data_labels)
                        self.data_labels.append(label)
                        out.append("%s:\t.byte %s" % (label, r.choice(NUMBERS)))
                    else:
                        out.append("\t.word %s" % self.one_name())
                if r.random() < 0.9:
                    self.go_code(out)
            elif what == "export":
                names_ = [r.choice(self.labels)]
                if self.data_labels:
                    names_.append(r.choice(self.data_labels))
                if undefined_export:
                    names_.append("nothere")
                out.append("\t.export %s" % ", ".join(names_))
            elif what == "misc":
                out.append(r.choice(["\t.module unit%d" % r.randint(1, 3),
                                     "\t.line %d" % r.randint(1, 500),
                                     "\t.line %d \"gen.c\"" % r.randint(1, 99),
                                     "\tcpu LMM", "\tcpu M8C"]))

    def one_name(self):
        """One name or a plain number, as the record of the first pass holds it."""
        r = self.r
        k = r.random()
        if k < 0.6:
            return self.label()
        if k < 0.7:
            return r.choice(self.externals)
        if k < 0.8:
            return self.spell(r.choice(self.consts))
        if k < 0.9 and self.data_labels:
            return r.choice(self.data_labels)
        return r.choice(NUMBERS[:10])

    # --- names and expressions --------------------------------------------------------------

    def spell(self, name):
        """A name as written at a use: in any letter case when -c is given."""
        if self.fold and self.r.random() < 0.3:
            return "".join(c.lower() if self.r.random() < 0.5 else c.upper() for c in name)
        return name

    def label(self):
        """A label for a reference, defined before or after, now and then an external name."""
        r = self.r
        k = r.random()
        if k < 0.05:
            return r.choice(self.externals)
        if k < 0.1 and self.maybe:
            return r.choice(self.maybe)
        if k < 0.5 and self.defined:
            return self.spell(r.choice(self.defined)[0])
        return self.spell(r.choice(self.labels))

    def difference(self, backward=False):
        """The distance of two labels of the code area: absolute, and it may move between passes."""
        r = self.r
        if backward and len(self.defined) >= 2:
            (a, _), (b, _) = r.sample(self.defined, 2)
        else:
            a, b = r.choice(self.labels), r.choice(self.labels)
        return "%s-%s" % (self.spell(a), self.spell(b))

    def stable_value(self, small=True):
        """An absolute expression that every pass reads alike at this line."""
        r = self.r
        names = sorted(self.stable)
        if self.listed:
            # A condition on a constant set more than once makes the runs read the source.
            names = [n for n in names if self.set_count.get(n, 0) <= 1]
        k = r.random()
        if k < 0.4 or not names:
            return r.choice(SMALL_NUMBERS if small else NUMBERS)
        name = self.spell(r.choice(names))
        return "%s&%d" % (name, r.choice([1, 3, 7, 15])) if small else name

    def abs_value(self, small=False):
        """An absolute expression, its value from anywhere in the source."""
        r = self.r
        k = r.random()
        if k < 0.3:
            return r.choice(NUMBERS[:9] if small else NUMBERS)
        if k < 0.6:
            name = self.spell(r.choice(self.abs_names))
            return name if not small else "%s&%d" % (name, r.choice([1, 3, 7]))
        if k < 0.8:
            mask = r.choice([1, 3, 7, 15, 255, 4095]) if not small else r.choice([1, 3, 15])
            return "(%s)&%d" % (self.difference(), mask)
        if k < 0.9:
            name = self.spell(r.choice(self.abs_names))
            form = r.choice(["%s+%d", "%s*2+%d", "(%s>>1)|%d", "~%s&%d", "%s<<1^%d"])
            return form % (name, r.randint(0, 9))
        return r.choice(["2+3*4", "8-2-1", "1<<3", "'a'", "\"ab\"", ">0x1234", "<0x1234", "6&3^1"])

    def byte_value(self):
        r = self.r
        k = r.random()
        if k < 0.55:
            return self.abs_value()
        if k < 0.7:
            return r.choice([">", "<"]) + self.label()
        if k < 0.8 and self.target_names:
            return r.choice(self.target_names)
        if k < 0.9 and self.pointers:
            return self.spell(r.choice(self.pointers))
        return self.label()

    def strict(self):
        """Whether this statement keeps to what the first pass can write down for later runs:
        in a listed source, every statement but now and then one."""
        if not self.listed:
            return False
        if self.loose and self.r.random() < 0.03:
            self.loose = False
            return False
        return True

    def target(self):
        """The operand of an xcall or xjmp."""
        r = self.r
        if self.strict():
            return self.one_name()
        k = r.random()
        if k < 0.55:
            return self.label()
        if k < 0.63:
            return "%s+%d" % (self.label(), r.choice([1, 2, 7, 100]))
        if k < 0.68:
            return "%s+7" % self.spell(r.choice(self.abs_names))
        if k < 0.73:
            return r.choice(self.externals) + r.choice(["", "+3"])
        if k < 0.78:
            return r.choice([".", ".+5", ".-2"])
        if k < 0.84 and self.target_names:
            return r.choice(self.target_names)
        if k < 0.9 and self.pointers:
            return self.spell(r.choice(self.pointers))
        if k < 0.94 and self.data_labels:
            return r.choice(self.data_labels)
        return self.label()

    # --- the command line -------------------------------------------------------------------

    def make_options(self):
        r = self.r
        o = self.options
        if r.random() < 0.35:
            o.append("-g")
        if self.fold:
            o.append("-c")
        if self.no_text:
            o.append("-n")
        if r.random() < 0.3:
            # Constants from the command line: names the source also sets, uses only, or now
            # and then defines as a label.
            for i in range(r.randint(1, 3)):
                k = r.random()
                if k < 0.45:
                    name = r.choice(self.consts)
                elif k < 0.9 or self.valid:
                    name = "S%d" % i
                    self.abs_names.append(name)
                else:
                    name = r.choice(self.labels)
                value = r.choice(["3", "0x10", "$1F", "0b101", "%11", "12h", "-2", "0",
                                  "1<<5 | 10"])
                if self.kind == "errors" and r.random() < 0.2:
                    value = r.choice(["x", "", "L1+1", "."])
                form = r.random()
                if form < 0.4:
                    o.append("--defsym=%s=%s" % (name, value))
                elif form < 0.8 or (self.valid and " " in value):
                    o += ["--defsym", "%s=%s" % (name, value)]
                else:
                    o.append("--define=%s=%s" % (name, value))
                if name.startswith("S") or name not in self.labels:
                    self.stable.add(name)
                    self.set_count[name] = self.set_count.get(name, 0) + 1
        if r.random() < 0.2 and not self.listed:
            # Text defines: names for a label or a constant, used in operands.
            for i in range(r.randint(1, 2)):
                alias = "T%d" % i
                if r.random() < 0.6:
                    o.append("-D%s:%s" % (alias, r.choice(self.labels)))
                    self.target_names.append(alias)
                else:
                    o += ["-D", "%s:%s" % (alias, r.choice(self.consts))]
                    self.abs_names.append(alias)
        if r.random() < 0.12 and not self.listed:
            self.include_define = "INCF"
        if r.random() < 0.15:
            o.append(r.choice(["--warn=range,undefined", "--warn=all", "--warn=range", "--no-warn",
                               "--fatal-warnings", "--no-warn=text-data", "--warn=undefined"]))
        if r.random() < 0.1:
            o.append("--message-format=gnu")
        if r.random() < 0.08:
            o += ["--deps", "prog.d"]
        if r.random() < 0.05:
            o += r.choice([["--no-listing"], ["--listing", "p.lst"], ["--listing=sub.lis"]])
        if r.random() < 0.08:
            if r.random() < 0.3:
                o += ["-o", "out/p.obj"]
                self.files["out/.keep"] = ""
            else:
                o += ["-o", "obj.o"]

    # --- statements -------------------------------------------------------------------------

    def instruction_text(self, plain=False):
        """An instruction; plain: its operands are single names and numbers."""
        r = self.r
        value = self.one_name if plain else self.byte_value
        k = r.random()
        if k < 0.25:
            return r.choice(PLAIN_INSTRUCTIONS)
        if k < 0.85:
            t = r.choice(VALUE_INSTRUCTIONS)
            while "{v}" in t:
                t = t.replace("{v}", value(), 1)
            return t
        if k < 0.92:
            op = r.choice(["lcall", "ljmp"])
            return "%s %s" % (op, self.one_name() if plain else self.target())
        return "%s %s" % (r.choice(["xcall", "xjmp"]), self.one_name() if plain else self.target())

    def advance(self, n):
        if self.cur_area == self.code_area:
            self.pos += n

    def select_area(self, out, name, line):
        # When an include file ends, the area current before the last selection made while an
        # include file was read is made current again ("?": not known here), whichever file
        # made it; the end of any include file clears this.
        if self.include_stack:
            self.switched_from = self.cur_area or "?"
        self.cur_area = name
        self.selections += 1
        out.append(line)

    def go_code(self, out):
        if self.cur_area != self.code_area:
            text = self.code_area == "text" and self.r.random() < 0.5
            line = "\t.text" if text else "\t.area %s" % self.code_area
            self.select_area(out, self.code_area, line)

    def may_define(self):
        """Whether a label of the code area may be defined here."""
        return self.pending and (not self.valid or self.cond_depth == 0)

    def define_label(self, out, again=False, plain=False):
        r = self.r
        if again:
            name = r.choice(self.defined)[0]
        elif self.cond_depth and self.valid:
            name = "M%d" % len(self.maybe)
            self.maybe.append(name)
        else:
            name = self.pending.pop()
            self.defined.append((name, self.pos))
        self.label_defs += 1
        colons = "::" if r.random() < 0.2 else ":"
        rest = r.choice(["", "", "\tnop", "\t" + self.instruction_text(plain), "\t.byte 1",
                         "\txcall " + (self.one_name() if plain else self.target())])
        out.append("%s%s%s" % (name, colons, rest))
        self.advance(3)

    def temp_group(self, out):
        """An owner label and temporary labels after it, referred to before and after."""
        r = self.r
        self.define_label(out)
        names = [".%d" % i for i in r.sample(range(1, 10), r.randint(1, 3))]
        todo = names[:]
        for _ in range(r.randint(2, 7)):
            k = r.random()
            if todo and k < 0.45:
                out.append("%s:\t%s" % (todo.pop(0), r.choice(["nop", "inc A", "", "dec [X+1]"])))
            elif k < 0.55 and not self.listed:
                # The lines of a .rept block belong to the owner around it.
                out += ["\t.rept %s" % r.choice(["1", "2"]), "\tjz %s" % r.choice(names), "\t.endr"]
                self.expansions += 1
            elif k < 0.6:
                # Decided where pass 0 meets it, for every pass.
                out += ["\t.ifndef %s" % r.choice(names), "\tinc X", "\t.endif"]
            else:
                op = r.choice(["jmp", "jz", "jnz", "jc", "call", "xcall", "xjmp"])
                out.append("\t%s %s" % (op, r.choice(names)))
            self.advance(3)
        for name in todo:
            out.append("%s:\tnop" % name)
        if not self.valid and r.random() < 0.2:
            out.append("\tjmp .%d" % r.randint(10, 12))       # not defined under this owner

    def equ(self, out, name=None):
        r = self.r
        name = name or r.choice(self.consts)
        k = 0 if self.strict() else r.random()
        number = False
        if k < 0.35:
            value = r.choice(NUMBERS)
            number = True
        elif k < 0.5:
            value = "%s+%d" % (self.spell(r.choice(self.consts)), r.randint(0, 3))
        elif k < 0.6 and (name in self.assigned or not self.valid):
            # Grows with every pass that reads it; set nowhere before, the name is first
            # defined as a label, at the location of the line.
            value = "%s+1" % name
        elif k < 0.85:
            value = self.difference() + r.choice(["", "+2", "&15", "&255"])
        elif k < 0.93 and self.cur_area == self.code_area and self.defined:
            value = ". - %s" % self.spell(r.choice(self.defined)[0])
        else:
            value = self.abs_value()
        if self.valid and name not in self.assigned and re.search(r"\b%s\b" % name, value, re.I):
            value, number = r.choice(NUMBERS), True
        self.file_assigns.add(name)
        self.set_count[name] = self.set_count.get(name, 0) + 1
        if self.cond_depth == 0:
            self.assigned.add(name)
        if number and self.cond_depth == 0:
            self.stable.add(name)
        elif not (number and not self.unstable and name in self.stable):
            self.stable.discard(name)
        blank, word = r.choice([" ", "\t"]), r.choice(["equ", "equ", "EQU"])
        out.append("%s:%s%s %s" % (name, blank, word, value))

    def pointer(self, out):
        r = self.r
        to = r.choice(self.labels) if self.valid else self.label()
        out.append("%s: equ %s" % (r.choice(self.pointers), to + r.choice(["", "+1"])))

    def xbranch(self, out):
        out.append("\t%s %s" % (self.r.choice(["xcall", "xjmp"]), self.target()))
        self.advance(3)

    def short_branch(self, out):
        r = self.r
        op = r.choice(["call", "jmp", "jz", "jnz", "jc", "jnc", "jacc", "index"])
        near = [name for name, at in self.defined if self.pos - at < 1200]
        if near and r.random() < 0.75:
            to = r.choice(near[-4:])
            self.near_branches += 1
        elif self.valid or r.random() < 0.5:
            to = r.choice(self.externals)
        else:
            to = self.label()
        out.append("\t%s %s" % (op, self.spell(to)))
        self.advance(2)

    def data(self, out):
        r = self.r
        k = r.random()
        if k < 0.35:
            n = r.randint(1, 4)
            out.append("\t%s %s" % (r.choice([".byte", ".db", "byte"]),
                                    ", ".join(self.byte_value() for _ in range(n))))
        elif k < 0.65:
            n = r.randint(1, 3)
            items = [r.choice([self.label(), self.abs_value(), self.target()]) for _ in range(n)]
            out.append("\t%s %s" % (r.choice([".word", ".dw", "dwl"]), ", ".join(items)))
            n *= 2
        elif k < 0.85:
            text = r.choice(["hello", "a\\tb", "x\\ny", "TAVIK", "q\\\"r", "\\101"])
            out.append("\t%s \"%s\"" % (r.choice([".ascii", ".asciz", "dsu"]), text))
            n = 12
        else:
            out.append("\t.long %s" % self.abs_value())
            n = 4
        self.advance(n)

    def storage(self, out, big=False):
        r = self.r
        if big:
            n = r.choice(BIG_BLOCKS)
            out.append("\t.blkb %d" % n if r.random() < 0.8 else "\t.blkw %d" % (n // 2))
            self.advance(n)
        elif r.random() < 0.5:
            n = r.choice(SMALL_BLOCKS)
            word = r.choice([".blkb", ".blkw", ".blk"])
            out.append("\t%s %d" % (word, n))
            self.advance(n * (2 if word == ".blkw" else 1))
        elif self.strict():
            out.append("\t.blkb %s" % r.choice(NUMBERS[:10]))
            self.advance(16)
        elif self.valid:
            # A count every pass reads alike, or the distance of two labels behind.
            k = r.random()
            if k < 0.1 and self.cur_area == self.code_area and self.defined:
                # An alignment of its own, to a label behind.
                behind = self.spell(r.choice(self.defined)[0])
                out.append("\t.blkb (.-%s)&%d" % (behind, r.choice([1, 3])))
            elif k < 0.7 or len(self.defined) < 2:
                out.append("\t.blkb %s" % self.stable_value())
            else:
                distance = self.difference(backward=True)
                out.append("\t.blkb (%s)&%d" % (distance, r.choice([1, 3, 15])))
            self.advance(15)
        else:
            out.append("\t.blkb %s" % self.abs_value(small=r.random() < 0.5))
            self.advance(300)

    def conditional(self, out, budget, depth):
        r = self.r
        k = r.random()
        if self.strict() and 0.25 <= k < 0.65:
            k = 0
        unstable = False
        if k < 0.25:
            head = "\t.if %s" % self.stable_value()
        elif k < 0.65:
            head = "\t.if %s" % self.abs_value(small=r.random() < 0.5)
            unstable = True
        elif k < 0.72:
            head = "\t.if %s" % r.choice(["0", "1"])
        else:
            pool = self.consts + self.labels[:4] + self.abs_names + self.externals
            pool += [m[0] for m in self.macros] + self.target_names + self.pointers
            head = "\t.%s %s" % (r.choice(["ifdef", "ifndef"]), self.spell(r.choice(pool)))
        out.append(head)
        self.cond_depth += 1
        self.unstable += unstable
        area, selections = self.cur_area, self.selections
        # Constants set on both sides, so that what a pass reads depends on the condition.
        if r.random() < 0.4:
            self.equ(out)
        self.block(out, budget // 2, depth + 1)
        after = self.cur_area
        has_else = r.random() < 0.55
        if has_else:
            out.append("\t.else")
            self.cur_area = area          # the else branch begins where the if began
            if r.random() < 0.4:
                self.equ(out)
            self.block(out, budget - budget // 2, depth + 1)
        out.append("\t.endif")
        # Which branch is read is not known here, nor therefore the area after the block (without
        # an else branch, the other way leaves the area of the .if line).
        if self.cur_area != after or (not has_else and area != after):
            self.cur_area = None
        if self.selections != selections:
            self.switched_from = "?"
        self.cond_depth -= 1
        self.unstable -= unstable

    def rept(self, out, depth):
        r = self.r
        self.expansions += 1
        if self.valid or r.random() < 0.7:
            count = self.stable_value()
        else:
            count = self.abs_value(small=True)
        out.append("\t.rept %s" % count)
        start = self.pos
        for _ in range(r.randint(1, 4)):
            k = r.random()
            if k < 0.4:
                out.append("\t" + (r.choice(self.pool) if self.pool and r.random() < 0.5
                                   else self.instruction_text()))
                self.advance(3)
            elif k < 0.65:
                self.xbranch(out)
            elif k < 0.8:
                self.data(out)
            elif k < 0.9 and depth < 2:
                self.rept(out, depth + 1)
            elif self.macros and not (self.valid and self.unstable):
                # (An include in the macro would be met once for every repetition before its
                # file is read: refused as an include of itself, in a valid source.)
                self.invoke(out, repeated=True)
            else:
                out.append("\tnop")
        if not self.valid and r.random() < 0.2:
            out.append("rl%d:\tnop" % r.randint(0, 2))          # defined again each time
        out.append("\t.endr")
        self.pos += (self.pos - start) * 15

    def macro_definition(self, name=None):
        r = self.r
        self.expansions += 1
        name = name or "m%d" % len(self.macros)
        formals = [("n", "num"), ("t", "tgt"), ("v", "num")][: r.randint(0, 3)]
        r.shuffle(formals)
        head = "\t.macro %s" % name
        if formals:
            head += "(%s)" % ", ".join(f for f, _ in formals)
        body = [head]
        # Formals are matched without regard to case.
        nums = [r.choice([f, f.upper()]) for f, k in formals if k == "num"]
        tgts = [r.choice([f, f.upper()]) for f, k in formals if k == "tgt"]
        local = r.random() < 0.7
        temps = [] if self.listed else r.sample(range(1, 10), 3)
        switches = False
        included = []
        earlier = self.macros[:]
        if local:
            body.append("lp%s\t%s" % (r.choice([":", ":", "::"]), r.choice(["nop", "inc A", ""])))
        for _ in range(r.randint(1, 6)):
            k = r.random()
            if k < 0.04 and not self.lmm:
                # Data in an area of its own: an expansion's lines carry the invoking line's
                # number, so every .data of one expansion selects the same area.
                body += [r.choice(["\t.data", "\t.area tbl"]),
                         "\t.byte %s" % (("@" + nums[0]) if nums else "1"),
                         "\t.area %s" % self.code_area]
                switches = True
            elif k < 0.08 and earlier and not (self.valid and included):
                # An expansion inside the expansion.
                inner = r.choice(earlier)
                actuals = ", ".join(self.actual(kind) for _, kind in inner[1])
                body.append("\t%s %s" % (inner[0], actuals))
                switches = switches or inner[2]
                included += inner[3]
            elif k < 0.1 and self.quiet_includes() and not (self.valid and included):
                # Read once the expansions around it have ended.
                name_ = r.choice(self.quiet_includes())
                body.append("\t.include \"%s\"" % (("inc/" if self.inc_by_path else "") + name_))
                included.append(name_)
            elif k < 0.11 and local:
                body += ["\t.ifdef %s" % r.choice(["lp", "LP", "nolabel"]), "\tnop", "\t.else",
                         "\tinc A", "\t.endif"]
            elif k < 0.16:
                # Statements an expansion hands on like any line: alignment, storage, an export
                # of a label outside, a message of the last pass, a local label used first.
                body.append(r.choice(["\t.even", "\t.odd", "\t.blkb 3",
                                      "\t.export %s" % r.choice(self.labels),
                                      "\t.warning \"in %s\"" % name, "\txjmp fw\nfw:\tnop"]))
            elif k < 0.2 and local:
                body.append("\t%s lp" % r.choice(["xcall", "jz", "jnz", "xjmp", "call"]))
            elif k < 0.35 and tgts:
                body.append("\t%s @%s" % (r.choice(["xcall", "xjmp", "lcall", ".word"]), tgts[0]))
            elif k < 0.5 and nums:
                n = r.choice(nums)
                body.append(r.choice(["\t.byte @%s, @%s" % (n, n), "\tmov A, @%s" % n,
                                      "\t.blkb @%s" % n, "\tadd A, @(%s)" % n]))
            elif k < 0.58 and nums and not self.listed:
                body += ["\t.rept @%s&3" % nums[0], "\tnop", "\t.endr"]
            elif k < 0.66 and temps:
                temp = ".%d" % temps.pop()
                body += ["%s:\tnop" % temp, "\tjnz %s" % temp]
            elif k < 0.72 and (formals or not self.valid):
                body.append("\t.byte @0")
            elif k < 0.8:
                body.append("\txcall %s" % self.target())
            elif self.pool and k < 0.9:
                body.append("\t" + r.choice(self.pool))
            else:
                body.append("\t" + self.instruction_text())
        if local and r.random() < 0.4:
            body.append("\tjmp lp")
        body.append(r.choice(["\tendm", "\t.endm", "\tENDM"]))
        self.macros.append((name, formals, switches, included))
        return body

    def actual(self, kind):
        r = self.r
        if kind == "num":
            names = [] if self.strict() else [self.spell(c) for c in sorted(self.stable)[:3]]
            return r.choice(["1", "2", "3", "0x10"] + names)
        return self.target().replace(" ", "")

    def invoke(self, out, repeated=False):
        r = self.r
        self.expansions += 1
        name, formals, switches, included = r.choice(self.macros)
        if set(included) & set(self.include_stack) or (included and repeated and self.valid):
            return                         # it would include a file being read
        actuals = [self.actual(kind) for _, kind in formals]
        if not formals and r.random() < 0.3:
            actuals = ["5"]
        out.append(("\t%s %s" % (self.spell(name), ", ".join(actuals))).rstrip())
        self.advance(30)
        if switches:
            if self.include_stack:
                self.switched_from = "?"
            self.cur_area = self.code_area
            self.selections += 1
        for name_ in included:
            self.pos += self.include_size[name_]
            if self.include_stack:
                # The end of the file may give back an area selected before, in the file
                # being read.
                self.cur_area = None
            self.switched_from = None

    def quiet_includes(self):
        """Files that can be read anywhere again: they change nothing but the location."""
        return [f for f, changes in sorted(self.includes.items())
                if not changes and not self.include_assigns.get(f) and f not in self.include_stack]

    def area_excursion(self, out):
        """Data (and now and then a label) in another area, then mostly back to the code area."""
        r = self.r
        name = r.choice(list(self.areas))
        attrs = self.areas[name]
        if not self.valid and name in self.created_areas and r.random() < 0.5:
            attrs = r.choice(["", "", "(ovr)"])        # without a list, or with another one
        if r.random() < 0.1 and name != "bss":
            name = "data"
            self.select_area(out, name, "\t.data")
        else:
            self.select_area(out, name, ("\t.area %s %s" % (name, attrs)).rstrip())
            self.created_areas.add(name)
        if name == "vec" and not self.strict():
            to = r.choice(["0x100", "0x10", "4", "0x200", "0x805", self.stable_value(small=False)])
            out.append("\t.org %s" % to)
        for _ in range(r.randint(1, 4)):
            k = r.random()
            if name == "vec" and k > 0.6:
                # Code in the absolute area: xcall and xjmp to its labels, set before at higher
                # addresses too, are estimated with the drift of the labels that moved.
                if r.random() < 0.3 and not self.listed:
                    out.append("\t.org %s" % r.choice(["0", "0x10", "0x800"]))
                elif self.data_labels and r.random() < 0.6:
                    op = r.choice(["xcall", "xjmp"])
                    out.append("\t%s %s" % (op, r.choice(self.data_labels)))
                else:
                    self.xbranch(out)
            elif k < 0.2 and (self.cond_depth == 0 or not self.valid):
                label = "D%d" % len(self.data_labels)
                self.data_labels.append(label)
                self.label_defs += 1
                out.append("%s:" % label)
            elif name == "bss" or k < 0.35:
                counts = ["1", "2", "4"] + ([] if self.listed else [self.stable_value()])
                out.append("\t.blkb %s" % r.choice(counts))
            elif k < 0.45:
                out.append("\t" + r.choice([".even", ".odd"]))
            else:
                self.data(out)
        if r.random() < 0.9:
            self.go_code(out)

    def include(self, out, depth):
        r = self.r
        reusable = [f for f, changes in self.includes.items()
                    if f not in self.include_stack and not (changes and self.valid)]
        if self.valid and self.unstable and not reusable and len(self.includes) >= 5:
            return
        if reusable and (r.random() < 0.35 or len(self.includes) >= 5):
            name = r.choice(reusable)
            # Read again, the file sets its constants again.
            self.stable -= self.include_assigns[name]
            self.file_assigns |= self.include_assigns[name]
            self.pos += self.include_size[name]
            self.include_end()
        else:
            name = "inc%d.s" % len(self.includes)
            self.includes[name] = False
            lines = []
            before = self.label_defs, self.selections, self.near_branches, self.expansions
            self.include_stack.append(name)
            outer_assigns, self.file_assigns = self.file_assigns, set()
            start = self.pos
            self.block(lines, r.randint(2, 18), depth + 1)
            self.include_size[name] = self.pos - start
            self.include_assigns[name] = self.file_assigns
            self.file_assigns |= outer_assigns
            self.include_stack.pop()
            # A valid source reads a file again only if it defines no label, selects no area,
            # has no short branch and expands nothing.
            self.includes[name] = (self.label_defs, self.selections, self.near_branches,
                                   self.expansions) != before
            self.files[self.inc_dir + name] = self.text(lines)
            self.include_end()
        if self.include_define and not self.inc_by_path and r.random() < 0.3:
            self.options.append("-D%s:%s" % (self.include_define, name))
            out.append("\t.include %s" % self.include_define)
            self.include_define = None
        elif not self.inc_by_path and not self.unstable and not self.listed and r.random() < 0.05:
            alias = "INC%d" % len(self.files)
            out += ["\t.define %s %s" % (alias, name), "\t.include %s" % alias]
        else:
            path = ("inc/" + name) if self.inc_by_path else name
            form = r.random()
            if form < 0.6 or self.inc_by_path:
                out.append("\t.include \"%s\"" % path)
            elif form < 0.8:
                out.append("\t.include '%s'" % path)
            else:
                out.append("\t.include %s" % path)
        self.advance(100)

    def debug_directives(self, out):
        """What a compiler writes for its debugger: files, functions with lines and symbols,
        structs, in whatever order and area; pass 2 builds their records where it places them."""
        r = self.r
        if self.cur_area is None:
            self.go_code(out)
        if r.random() < 0.8:
            out.append("\t.dbfile %s" % r.choice(["gen.c", "Gen.C", "lib/util.c", "gen.c"]))
        for _ in range(r.randint(1, 5)):
            k = r.random()
            if k < 0.25:
                kind, n, m = r.choice("es"), r.randint(0, 3), r.randint(0, 3)
                out.append("\t.dbfunc %s fn%d _fn%d %s" % (kind, n, m, r.choice(["fV", "I", "pc"])))
            elif k < 0.5:
                out.append("\t.dbline %s" % r.choice([str(r.randint(1, 300)), "x", "0"]))
                out.append("\t" + self.instruction_text())
                self.advance(3)
            elif k < 0.6:
                kind = r.choice("lr")
                out.append("\t.dbsym %s i%d %d I" % (kind, r.randint(0, 3), r.randint(-4, 8)))
            elif k < 0.7 and (self.defined or self.data_labels):
                # A symbol's record goes to its area's list, found by its name where it stands.
                pool = [n for n, _ in self.defined] + self.data_labels
                if not self.valid:
                    pool += self.labels
                kind, name = r.choice("es"), r.choice(["g", "cnt", "buf"])
                out.append("\t.dbsym %s %s %s %s" % (kind, name, self.spell(r.choice(pool)),
                                                     r.choice(["I", "c", "A5I"])))
            elif k < 0.78:
                out.append("\t.dbstack %d" % r.randint(0, 9))
            elif k < 0.88:
                word = r.choice(["dbstruct", "dbunion"])
                out += ["\t.%s %d pt%d" % (word, r.randint(0, 4), r.randint(0, 2)),
                        "\t.dbfield x I", "\t.dbfield y c"]
            elif k < 0.94:
                out.append("\t.dbend")
            elif self.cur_area == self.code_area and not self.listed:
                # The same in another area, and back.
                self.select_area(out, "tbl", "\t.area tbl")
                out += ["\t.dbfile tbl.c", "\t.dbfunc e tf _tf I", "\t.dbline 7", "\t.byte 1"]
                self.go_code(out)
        if r.random() < 0.6:
            out.append("\t.dbend")

    def section(self, out):
        """A stretch of code or data opened by the next label."""
        r = self.r
        if not self.may_define() or self.cur_area != self.code_area:
            return
        kind = r.choice(["section", "literal"])
        out.append("\t.%s" % kind)
        if not self.valid and r.random() < 0.3:
            # A statement before the label: reported every time, also for a repeated text.
            out.append("\t" + (r.choice(self.pool) if self.pool else "nop"))
        self.define_label(out)
        for _ in range(r.randint(1, 3)):
            if kind == "literal":
                self.data(out)
            else:
                out.append("\t" + (r.choice(self.pool) if self.pool and r.random() < 0.5
                                   else self.instruction_text()))
                self.advance(3)
        out.append("\t.end%s" % kind)

    def tricky(self, out):
        """Rare shapes, each wrong in a way that reaches into later passes."""
        r = self.r
        k = r.random()
        if k < 0.25:
            # A name .export declared, given an area by a label in a block that pass 0 skips:
            # a call to it is a relocation error, with a line on standard output in each run.
            n = len(self.maybe)
            self.maybe.append("X%d" % n)
            condition = r.choice(self.labels + self.consts)
            out += ["\t.export X%d" % n, "\t.area other", "\t.if %s" % condition,
                    "X%d:" % n, "\tnop", "\t.endif", "\t.area %s" % self.code_area,
                    "\t%s X%d" % (r.choice(["call", "jz", "index", "xcall"]), n)]
            self.cur_area = self.code_area
        elif k < 0.45:
            # The source includes itself once a constant further down has its value.
            out += ["\t.if %s" % r.choice(self.consts),
                    "\t.include \"%s\"" % (self.src_dir + "prog.s"), "\t.endif"]
        elif k < 0.6 and self.deep_chains < 2:
            # Include files nested one in another, deeper than allowed.
            first = self.deep_chains
            self.deep_chains += 1
            count = r.randint(5, 8)
            for i in range(count):
                name = "deep%d_%d.s" % (first, i)
                inner = ["\tnop"]
                if i + 1 < count:
                    inner.append("\t.include \"deep%d_%d.s\"" % (first, i + 1))
                self.files[self.inc_dir + name] = self.text(inner)
            path = ("inc/" if self.inc_by_path else "") + "deep%d_0.s" % first
            out.append("\t.include \"%s\"" % path)
            if self.inc_by_path:
                # The files include one another by bare names: found through the -I path only.
                self.options.append("-I" + self.inc_dir)
        elif k < 0.7:
            out.append("; " + "x" * r.randint(1020, 1100) + " nop")     # a line over the limit
        elif k < 0.8:
            out.append("\t.else")                                      # skips the rest of each pass
        elif k < 0.9:
            if not self.defined:
                out.append(".%d:\tnop" % r.randint(1, 3))            # before any owner label
            else:
                # A count that may be unknown where pass 0 meets it.
                out += ["\t.rept %s" % r.choice(self.consts), "\txcall %s" % self.label(),
                        "\t.endr"]
        else:
            out.append("\t.dbsym e abs %s I" % r.choice(self.consts))    # a symbol without an area

    def include_end(self):
        if self.switched_from is not None:
            self.cur_area = None if self.switched_from == "?" else self.switched_from
        self.switched_from = None

    def error_line(self, out):
        line = self.r.choice(ERROR_LINES)
        out.append(line.replace("{lab}", self.label()).replace("{ext}", self.externals[0]))

    def block(self, out, budget, depth):
        """About budget statements into out, at the given depth of conditionals and includes."""
        r = self.r
        # Inside a block that the first pass may read otherwise than the later ones, a valid
        # source keeps to statements that define nothing the passes could find missing.
        calm = self.valid and self.unstable
        choices = [
            ("label", 10), ("temps", 3), ("instr", 14), ("xbranch", 14), ("branch", 5),
            ("equ", 7), ("pointer", 2 if self.pointers and not self.listed else 0), ("data", 5),
            ("big", 3),
            ("storage", 4), ("align", 2), ("cond", 5 if depth < 3 else 0),
            ("include", 3 if depth < 2 else 0),
            ("invoke", 4 if self.macros else 0), ("macro", 1 if len(self.macros) < 4 else 0),
            ("rept", 2 if not calm and not self.listed else 0), ("area", 3), ("export", 1),
            ("warning", 1),
            ("define", 0 if self.listed else 1),
            ("error", 3 if self.error_budget else 0), ("twice", 0 if self.valid else 1),
            ("comment", 2), ("debug", 1), ("section", 0 if self.listed else 1), ("misc", 1),
            ("tricky", 0 if self.valid else 1),
        ]
        if calm:
            choices = [(c, w) for c, w in choices
                       if c not in ("label", "temps", "invoke", "macro", "area", "export",
                                    "section")]
        names = [c for c, _ in choices]
        weights = [w for _, w in choices]
        while budget > 0:
            budget -= 1
            what = r.choices(names, weights)[0]
            if what in ("label", "temps", "twice", "branch") and self.cur_area != self.code_area:
                self.go_code(out)
            elif self.cur_area in ("bss", None) and what in PLACES_CODE \
                    and not (self.lmm and self.cur_area) and (self.valid or r.random() < 0.9):
                self.go_code(out)      # no code or data in a RAM area
            if what == "label":
                if self.may_define():
                    self.define_label(out)
            elif what == "temps":
                if self.may_define():
                    self.temp_group(out)
            elif what == "twice":
                if self.defined:
                    self.define_label(out, again=True)
            elif what == "instr":
                if self.pool and r.random() < 0.6:
                    text = r.choice(self.pool)
                    # (After cpl a comment would be read as its operand.)
                    comment = "" if text.startswith("cpl") else \
                        r.choice(["", "", " ; again", "\t// note"])
                    out.append(r.choice(["\t", "\t", "  ", "\t\t"]) + text + comment)
                else:
                    out.append("\t" + self.instruction_text())
                self.advance(3)
            elif what == "xbranch":
                if self.pool and r.random() < 0.3:
                    out.append("\t" + r.choice(self.pool))
                    self.advance(3)
                else:
                    self.xbranch(out)
            elif what == "branch":
                self.short_branch(out)
            elif what == "equ":
                self.equ(out)
            elif what == "pointer":
                self.pointer(out)
            elif what == "data":
                self.data(out)
            elif what == "big":
                self.storage(out, big=True)
            elif what == "storage":
                self.storage(out)
            elif what == "align":
                out.append("\t" + r.choice([".even", ".odd", "even"]))
            elif what == "cond":
                self.conditional(out, min(budget, r.randint(2, 12)), depth)
            elif what == "include":
                if r.random() < 0.3:
                    # An include read or not as a condition says; the area after it is chosen
                    # again, as the file may or may not have switched it.
                    condition = self.stable_value() if self.valid else self.abs_value(small=True)
                    out.append("\t.if %s" % condition)
                    self.cond_depth += 1
                    self.include(out, depth)
                    self.cond_depth -= 1
                    out.append("\t.endif")
                    if self.valid:
                        self.cur_area = None
                        self.go_code(out)
                else:
                    self.include(out, depth)
            elif what == "invoke":
                self.invoke(out)
            elif what == "macro":
                if not self.valid and r.random() < 0.3:
                    # A forward invocation: the macro comes after its first use.
                    name = "m%d" % len(self.macros)
                    out.append("\t%s 1" % name)
                    out += self.macro_definition(name)
                elif not self.valid and r.random() < 0.1:
                    out += self.macro_definition(r.choice(["nop", "inc"]))
                    self.macros.pop()
                elif self.cond_depth == 0 or not self.valid:
                    wrap = r.random() < 0.2
                    if wrap:
                        out.append("\t.if 0")
                    out += self.macro_definition()
                    if wrap:
                        out.append("\t.endif")
            elif what == "rept":
                self.rept(out, 0)
            elif what == "area":
                self.area_excursion(out)
            elif what == "export":
                pool = [r.choice(self.labels), r.choice(sorted(self.assigned) or self.labels)]
                if not self.valid:
                    pool += [self.label(), "nothere"]
                out.append("\t.export %s" % ", ".join(r.sample(pool, r.randint(1, len(pool)))))
            elif what == "warning":
                out.append("\t.warning \"%s\"" % r.choice(["check", "slow path", "tab\\there"]))
                if not self.valid and r.random() < 0.3:
                    out.append("\t.error \"%s\"" % r.choice(["stop", "bad"]))
            elif what == "define":
                # Names for labels; some are used before their .define line, where pass 0 takes
                # them for symbols of their own and the later passes for the label.
                if self.planned_defines and r.random() < 0.5:
                    alias = self.planned_defines.pop()
                else:
                    alias = "Q%d" % len(self.target_names)
                    self.target_names.append(alias)
                out.append("\t.define %s %s" % (alias, r.choice(self.labels)))
            elif what == "error":
                if self.error_budget:
                    self.error_budget -= 1
                    self.error_line(out)
            elif what == "misc":
                out.append(r.choice(["\t.module unit%d" % r.randint(1, 3),
                                     "\t.line %d" % r.randint(1, 500),
                                     "\t.line %d \"gen.c\"" % r.randint(1, 99), "\tcpu M8C"]))
            elif what == "debug":
                self.debug_directives(out)
            elif what == "section":
                self.section(out)
            elif what == "tricky":
                self.tricky(out)
            elif what == "comment":
                out.append(r.choice(["; a comment", "", "\t; x", "// slashes", "\t\t"]))

    def command(self, folder):
        return [a.replace("{DIR}", folder) for a in self.options + [self.source_arg]]


# --- the runs -------------------------------------------------------------------------------

def snapshot(folder):
    files = {}
    for root, _, names in os.walk(folder):
        for n in names:
            path = os.path.join(root, n)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = f.read()
    return files


def run_side(trovix, folder, args, inputs, stdin, plain):
    cmd = [trovix] + (["--plain-passes"] if plain else []) + args
    try:
        p = subprocess.run(cmd, cwd=folder, input=stdin or b"", stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=TIMEOUT_SECONDS)
        status, out, err = p.returncode, p.stdout, p.stderr
    except subprocess.TimeoutExpired as e:
        status, out, err = "timeout", e.stdout or b"", e.stderr or b""
    except OSError as e:
        raise SystemExit("plain_compare: cannot run %s: %s" % (trovix, e.strerror))
    marker = folder.encode()
    result = {"status": str(status).encode() + b"\n",
              "stdout": out.replace(marker, b"<DIR>"), "stderr": err.replace(marker, b"<DIR>")}
    # Every file that is new or changed is an output; it is taken out of the folder (and an
    # input the run changed or removed is put back), so that the other run starts from the
    # inputs alone.
    left = snapshot(folder)
    for rel, data in left.items():
        if inputs.get(rel) != data:
            result["file " + rel] = data
            os.remove(os.path.join(folder, rel))
            if rel in inputs:
                write_file(folder, rel, inputs[rel])
    for rel in inputs:
        if rel not in left:
            result["file " + rel] = b"(removed)\n"
            write_file(folder, rel, inputs[rel])
    return result


def write_file(folder, rel, data):
    path = os.path.join(folder, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def short_diff(name, a, b, limit=30):
    lines = list(difflib.unified_diff(a.decode(errors="replace").splitlines(),
                                      b.decode(errors="replace").splitlines(),
                                      "with shortcuts: " + name, "plain passes: " + name,
                                      lineterm="", n=2))
    if len(lines) > limit:
        lines = lines[:limit] + ["... (%d more lines)" % (len(lines) - limit)]
    return "\n".join(lines)


def compare_seed(trovix, seed, work_root):
    src = Source(seed)
    base = tempfile.mkdtemp(prefix="seed-%d-" % seed, dir=work_root)
    folder = os.path.join(base, "run")
    inputs = {rel: text.encode() for rel, text in src.files.items()}
    for rel, data in inputs.items():
        write_file(folder, rel, data)
    args = src.command(folder)
    stdin = src.stdin.encode() if src.stdin is not None else None
    fast = run_side(trovix, folder, args, inputs, stdin, plain=False)
    plain = run_side(trovix, folder, args, inputs, stdin, plain=True)
    keys = sorted(set(fast) | set(plain))
    differing = [k for k in keys if fast.get(k) != plain.get(k)]
    report = None
    if differing:
        parts = ["seed %d (%s): differs in %s" % (seed, src.kind, ", ".join(differing)),
                 "  args: " + " ".join(shlex.quote(a) for a in
                                       [a.replace(folder, "<DIR>") for a in args])]
        for k in differing:
            if k not in fast or k not in plain:
                parts.append("  %s: only %s" % (k, "with shortcuts" if k in fast else "plain"))
            else:
                parts.append(short_diff(k, fast[k], plain[k]))
        report = "\n".join(parts)
        for side, result in (("fast", fast), ("plain", plain)):
            for k, data in result.items():
                rel = k[5:] if k.startswith("file ") else k
                write_file(os.path.join(base, side), rel, data)
        write_file(base, "stdin", stdin or b"")
        words = ['"$PWD"' + shlex.quote(a[len(folder):]) if a.startswith(folder) else shlex.quote(a)
                 for a in args]
        write_file(base, "rerun.sh", ("#!/bin/sh\n# ./rerun.sh TROVIX [--plain-passes]: the case "
                                      "again, in run/ (its outputs are left there).\n"
                                      "cd \"$(dirname \"$0\")/run\" && exec \"$@\" %s <../stdin\n"
                                      % " ".join(words)).encode())
        os.chmod(os.path.join(base, "rerun.sh"), 0o755)
    else:
        shutil.rmtree(base)
    clean = fast["status"] == b"0\n"
    return seed, report, base, clean


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--trovix", required=True, help="the program to test")
    ap.add_argument("--count", type=int, default=300, help="number of sources (default 300)")
    ap.add_argument("--seed", type=int, default=1, help="first seed (default 1)")
    cpus = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    ap.add_argument("--jobs", type=int, default=cpus or 1,
                    help="sources compared at once (default: the number of processors)")
    ap.add_argument("--keep",
                    help="folder for the seeds that differ (default: a new /tmp/plain-compare-*)")
    opts = ap.parse_args()
    trovix = os.path.abspath(opts.trovix)
    if not os.access(trovix, os.X_OK):
        print("plain_compare: %s is not an executable program" % opts.trovix, file=sys.stderr)
        return 2

    start = time.monotonic()
    work_root = tempfile.mkdtemp(prefix="plain-compare-work-")
    keep = opts.keep
    failures = clean = 0
    jobs = max(1, opts.jobs)
    try:
        with concurrent.futures.ProcessPoolExecutor(max_workers=jobs) as pool:
            seeds = iter(range(opts.seed, opts.seed + opts.count))
            running = collections.deque()
            while True:
                # A few seeds ahead of the one reported next, in seed order.
                while len(running) < 4 * jobs:
                    seed = next(seeds, None)
                    if seed is None:
                        break
                    running.append(pool.submit(compare_seed, trovix, seed, work_root))
                if not running:
                    break
                seed, report, base, ok = running.popleft().result()
                clean += ok
                if report:
                    failures += 1
                    if keep is None:
                        keep = tempfile.mkdtemp(prefix="plain-compare-", dir="/tmp")
                    os.makedirs(keep, exist_ok=True)
                    dest = os.path.join(keep, "seed-%d" % seed)
                    shutil.rmtree(dest, ignore_errors=True)
                    shutil.move(base, dest)
                    print(report)
                    print("  kept in %s" % dest, flush=True)
    finally:
        shutil.rmtree(work_root, ignore_errors=True)
    print("plain_compare: %d sources compared (seeds %d to %d, %d assembled without error), "
          "%d differences, %.1f s" % (opts.count, opts.seed, opts.seed + opts.count - 1, clean,
                                       failures, time.monotonic() - start))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
