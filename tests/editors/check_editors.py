#!/usr/bin/env python3
"""The editor settings of README's "Messages in editors", tried on a real run.

    check_editors.py TROVIX README SAMPLE_DIR

Runs trovix on the sample (tests/editors/sample) in both message forms and has each editor
that is installed read the messages with the settings as README gives them:
  - Vim (vim -es): the default 'errorformat' and README's one on the gnu form, README's one on
    the trovix form; the quickfix list is read back with getqflist().
  - Emacs (emacs --batch): compile mode runs the command itself (M-x compile), with its
    built-in rules for the gnu form and README's rule for the trovix form; every line that
    compile mode marked as a message is read back with its file, line and kind.
  - VS Code: its problem matchers are JavaScript regular expressions applied line by line;
    node applies README's matchers and maps the severity group as VS Code does (error,
    warning, info and note by name, E/W/I by letter, else the matcher's default: error).
Each must find exactly the messages that name a file and a line, in order, with their kind,
and nothing else. Exit status 0 when all pass, 1 when one fails, 77 when no editor is here.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

trovix, readme_path, sample_dir = sys.argv[1:4]
# Two runs: messages of every kind, and the internal report that ends a run at once.
RUNS = [["--warn=all", "-Dnovalue", "-Iinc", "src/prog.s"], ["src/report.s"]]

GNU_LINE = re.compile(r"^(.+?):(\d+): (fatal error|error|warning|note): ")
TROVIX_LINE = re.compile(r"^\.?!([EW]) (.+?)\((\d+)\): ")
KIND = {"fatal error": "error", "error": "error", "warning": "warning", "note": "note",
        "E": "error", "W": "warning"}


def expected(text, form):
    """The located messages of a run: (file, line, kind) in order."""
    found = []
    for line in text.splitlines():
        if form == "gnu":
            m = GNU_LINE.match(line)
            if m: found.append((m[1], int(m[2]), KIND[m[3]]))
        else:
            m = TROVIX_LINE.match(line)
            if m: found.append((m[2], int(m[3]), KIND[m[1]]))
    return found


def readme_blocks(lang):
    text = open(readme_path, encoding="utf-8").read()
    section = text[text.index("## Messages in editors"):]
    section = section[:section.index("\n## ", 1)] if "\n## " in section[1:] else section
    return re.findall(r"```" + lang + r"\n(.*?)```", section, re.S)


def block_for(lang, form):
    marker = "--message-format=gnu" if form == "gnu" else "(the default form)"
    for block in readme_blocks(lang):
        if marker in block.splitlines()[0]: return block
    raise SystemExit(f"README has no {lang} block for the {form} form")


def vim(work, messages, efm_block):
    with open(os.path.join(work, "messages.txt"), "w") as f: f.write(messages)
    commands = ["set efm&"] if efm_block is None else [l for l in efm_block.splitlines()
                                                       if l.startswith("set ")]
    script = os.path.join(work, "read.vim")
    with open(script, "w") as f:
        f.write("\n".join(commands) + "\n")
        f.write("cgetfile messages.txt\n")
        f.write("call writefile(map(getqflist(), {_, e -> printf('%d|%s|%d|%s', e.valid, "
                "bufname(e.bufnr), e.lnum, e.type)}), 'vim.out')\nqa!\n")
    subprocess.run(["vim", "-u", "NONE", "-N", "-es", "-S", script], cwd=work, check=False, timeout=120,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    kinds = {"e": "error", "E": "error", "w": "warning", "W": "warning", "n": "note"}
    got = []
    for line in open(os.path.join(work, "vim.out")).read().splitlines():
        valid, name, lnum, kind = line.split("|")
        if valid == "1": got.append((name, int(lnum), kinds.get(kind)))
    return got


EMACS_COLLECT = r"""
(require 'compile)
(let* ((command (car command-line-args-left))
       (buf (progn (setq command-line-args-left nil) (compile command))))
  (while (get-buffer-process buf) (accept-process-output nil 0.1))
  (with-current-buffer buf
    (font-lock-ensure)
    (goto-char (point-min))
    (let (found)
      (while (not (eobp))
        (let ((at (text-property-not-all (line-beginning-position) (line-end-position)
                                         'compilation-message nil)))
          (when at
            (let* ((msg (get-text-property at 'compilation-message))
                   (loc (compilation--message->loc msg)))
              (push (format "%s|%d|%d" (caar (compilation--loc->file-struct loc))
                            (compilation--loc->line loc) (compilation--message->type msg))
                    found))))
        (forward-line 1))
      (with-temp-file "emacs.out" (insert (mapconcat #'identity (nreverse found) "\n") "\n")))))
"""


def emacs(work, command, rule_block):
    collect = os.path.join(work, "collect.el")
    with open(collect, "w") as f: f.write(EMACS_COLLECT)
    load = []
    if rule_block is not None:
        rule = os.path.join(work, "rule.el")
        with open(rule, "w") as f: f.write(rule_block)
        load = ["-l", rule]
    subprocess.run(["emacs", "--batch", "-Q"] + load + ["-l", collect, command], cwd=work,
                   check=False, timeout=120, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    kinds = {"2": "error", "1": "warning", "0": "note"}
    got = []
    for line in open(os.path.join(work, "emacs.out")).read().splitlines():
        if line:
            name, lnum, kind = line.split("|")
            got.append((name, int(lnum), kinds[kind]))
    return got


VSCODE_MATCH = r"""
const fs = require('fs');
const [matcherFile, messagesFile] = process.argv.slice(2);
const matcher = JSON.parse(fs.readFileSync(matcherFile, 'utf8'));
const p = matcher.pattern;
const re = new RegExp(p.regexp);
// VS Code's reading of the severity group: the names, then single letters, else the default.
function severity(value) {
  const v = (value || '').toLowerCase();
  if (v === 'error') return 'error';
  if (v === 'warning' || v === 'warn') return 'warning';
  if (v === 'info') return 'note';
  if (value === 'E') return 'error';
  if (value === 'W') return 'warning';
  if (value === 'I' || v === 'hint' || v === 'note') return 'note';
  return (matcher.severity || 'error') === 'error' ? 'error' : matcher.severity;
}
for (const line of fs.readFileSync(messagesFile, 'utf8').split('\n')) {
  const m = re.exec(line);
  if (m) console.log([m[p.file], m[p.line], severity(p.severity ? m[p.severity] : '')].join('|'));
}
"""


def vscode(work, messages, json_block, form):
    data = json.loads(json_block)
    matcher = data["tasks"][0]["problemMatcher"] if "tasks" in data else data
    with open(os.path.join(work, "matcher.json"), "w") as f: json.dump(matcher, f)
    with open(os.path.join(work, "messages.txt"), "w") as f: f.write(messages)
    with open(os.path.join(work, "match.js"), "w") as f: f.write(VSCODE_MATCH)
    out = subprocess.run(["node", "match.js", "matcher.json", "messages.txt"], cwd=work,
                         check=True, timeout=120, capture_output=True, text=True).stdout
    got = []
    for line in out.splitlines():
        name, lnum, kind = line.split("|")
        got.append((name, int(lnum), kind))
    return got


def main():
    tools = [t for t in ("vim", "emacs", "node") if shutil.which(t)]
    if not tools:
        print("no editor to try (vim, emacs, node): skipped")
        return 77
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        runs = {}
        for form in ("gnu", "trovix"):
            work = os.path.join(tmp, form)
            shutil.copytree(sample_dir, work)
            commands, text = [], ""
            for args in RUNS:
                args = [trovix, "--message-format=" + form] + args
                r = subprocess.run(args, cwd=work, capture_output=True, text=True, timeout=120)
                if r.returncode != 1 or not r.stderr:
                    print(f"a sample run in the {form} form did not fail with messages")
                    return 1
                commands.append(" ".join(args))
                text += r.stderr
            runs[form] = (work, "; ".join(commands), text, expected(text, form))
        # The sample keeps every kind of line: an editor that misread one would be caught.
        if not all(f": {k}: " in runs["gnu"][2] for k in ("error", "warning", "note", "fatal error")):
            print("the sample no longer gives every kind of message")
            return 1

        def check(name, form, got, kinds=True):
            nonlocal failures
            want = runs[form][3]
            if not kinds:
                want = [(f, l, None) for f, l, _ in want]
                got = [(f, l, None) for f, l, _ in got]
            ok = got == want
            failures += not ok
            print(f"{'ok  ' if ok else 'FAIL'} {name}: {len(got)} of {len(want)} messages")
            if not ok:
                for line in (f"  want {w}" for w in want): print(line)
                for line in (f"  got  {g}" for g in got): print(line)

        if "vim" in tools:
            work, _, text, _ = runs["gnu"]
            check("vim, default errorformat, gnu form", "gnu", vim(work, text, None), kinds=False)
            check("vim, README errorformat, gnu form", "gnu", vim(work, text, block_for("vim", "gnu")))
            work, _, text, _ = runs["trovix"]
            check("vim, README errorformat, trovix form", "trovix",
                  vim(work, text, block_for("vim", "trovix")))
        if "emacs" in tools:
            work, command, _, _ = runs["gnu"]
            check("emacs compile mode, built-in rules, gnu form", "gnu", emacs(work, command, None))
            work, command, _, _ = runs["trovix"]
            check("emacs compile mode, README rule, trovix form", "trovix",
                  emacs(work, command, block_for("elisp", "trovix")))
        if "node" in tools:
            blocks = readme_blocks("json")
            work, _, text, _ = runs["gnu"]
            check("VS Code problem matcher, gnu form", "gnu", vscode(work, text, blocks[0], "gnu"))
            work, _, text, _ = runs["trovix"]
            check("VS Code problem matcher, trovix form", "trovix",
                  vscode(work, text, blocks[1], "trovix"))
        for t in ("vim", "emacs", "node"):
            if t not in tools: print(f"skipped: {t} is not installed")
    return 1 if failures else 0


sys.exit(main())
