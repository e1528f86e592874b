#!/usr/bin/env bash
# Neovim (headless, its built-in LSP client) against trovix-lsp, started by README's setting,
# each answer checked against what the trovix program gives for the same source: its messages,
# and its listing's bytes.
#   neovim_client.sh TROVIX_LSP TROVIX README
set -euo pipefail
server=$1
trovix=$2
readme=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
here=$(cd "$(dirname "$0")" && pwd)

# The project: a main file and an include file with a constant and a macro.
printf 'LIMIT:\tequ 10\n\t.macro delay(n)\n\tmov A, @n\nskip:\tdec A\n\tjnz skip\n\tendm\n' > "$work/defs.inc"
good=$'\t.include "defs.inc"\n\t.area code\nstart::\tmov A, LIMIT\nloop:\tdelay 3\n\txcall far\n\tjmp loop\n\t.area data\nfar:\t.blk 2\n\tlcall ext_fn\n'
bad=$'\t.include "defs.inc"\n\t.area code\nstart::\tmov A, LIMIT\nloop:\tdelay 3\n\txcall far\n\tbadword\n\tjmp loop\n\t.area data\nfar:\t.blk 2\n\tlcall ext_fn\n'

# What the program says of the wrong text, and the bytes its listing gives the good one.
printf '%s' "$bad" > "$work/main.s"
(cd "$work" && "$trovix" --message-format=gnu main.s 2>&1 >/dev/null || true) > "$work/messages"
mkdir "$work/good"
cp "$work/defs.inc" "$work/good/"
printf '%s' "$good" > "$work/good/main.s"
(cd "$work/good" && "$trovix" main.s)
# A listing row: address, bytes, then the source text with its tabs set at every 8 columns.
bytes_of() {
    python3 - "$work/good/main.lis" "$1" <<'PY'
import sys
rows = open(sys.argv[1]).read().splitlines()
want = sys.argv[2].expandtabs(8)
for row in rows:
    if row[16:].expandtabs(8).rstrip() == want or row[16:].rstrip() == want:
        code = row[6:16].strip()
        print(" ".join(code[i:i + 2] for i in range(0, len(code), 2)))
        break
PY
}
export TROVIX_EXPECT_MOV=$(bytes_of $'start::\tmov A, LIMIT')
export TROVIX_EXPECT_XCALL=$(bytes_of $'\txcall far')
export TROVIX_EXPECT_MESSAGES=$(cat "$work/messages")
# far's address as the listing gives it, and the names of the object's symbol table.
export TROVIX_EXPECT_FAR=$(grep -E '^ [0-9A-F]{4} +far:' "$work/good/main.lis" | awk '{print $1}')
export TROVIX_EXPECT_SYMBOLS=$(awk '$1 == "S" {print $2}' "$work/good/main.o" | tr '\n' ' ')
[ -n "$TROVIX_EXPECT_MOV" ] && [ -n "$TROVIX_EXPECT_XCALL" ] && [ -n "$TROVIX_EXPECT_MESSAGES" ] &&
    [ -n "$TROVIX_EXPECT_FAR" ] && [ -n "$TROVIX_EXPECT_SYMBOLS" ] || {
    echo "FAIL: the program's results were not read"; cat "$work/good/main.lis"; exit 1; }

# README's Neovim setting: the indented block after "**Neovim**".
python3 - "$readme" > "$work/setting.lua" <<'PY'
import sys
text = open(sys.argv[1]).read()
block = text[text.index("**Neovim**"):].split("\n\n")[1]
print("\n".join(line[4:] for line in block.splitlines()))
PY
grep -q "trovix-lsp" "$work/setting.lua" || { echo "FAIL: no Neovim setting in README"; exit 1; }

PATH=$(dirname "$server"):$PATH TROVIX_SETTING=$work/setting.lua TROVIX_WORK=$work timeout 120 nvim --headless -u NONE -i NONE -n \
    -c "luafile $here/neovim_client.lua" 2>&1
