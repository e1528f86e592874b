#!/usr/bin/env bash
# Emacs with eglot against trovix-lsp, started by README's setting: the diagnostics of a wrong
# line are the trovix program's message, and go to definition crosses into the include file.
# Skipped (77) without Emacs and eglot.
#   emacs_eglot.sh TROVIX_LSP TROVIX README
set -euo pipefail
server=$1
trovix=$2
readme=$3
command -v emacs >/dev/null || { echo "no emacs: skipped"; exit 77; }
emacs --batch --eval "(unless (require 'eglot nil t) (kill-emacs 1))" 2>/dev/null ||
    { echo "no eglot: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
here=$(cd "$(dirname "$0")" && pwd)
printf 'LIMIT:\tequ 10\n' > "$work/defs.inc"
printf '\t.include "defs.inc"\n\tmov A, LIMIT\n\tbadword\n' > "$work/main.s"
export TROVIX_EXPECT_MESSAGE=$(cd "$work" && "$trovix" --message-format=gnu main.s 2>&1 >/dev/null | head -1 || true)
python3 - "$readme" > "$work/setting.el" <<'PY'
import sys
text = open(sys.argv[1]).read()
block = text[text.index("**Emacs**"):].split("\n\n")[1]
print("\n".join(line[4:] for line in block.splitlines()))
PY
grep -q "trovix-lsp" "$work/setting.el" || { echo "FAIL: no Emacs setting in README"; exit 1; }
cd "$work"
PATH=$(dirname "$server"):$PATH TROVIX_WORK=$work timeout 120 \
    emacs --batch -l "$work/setting.el" -l "$here/emacs_eglot.el" 2>&1
