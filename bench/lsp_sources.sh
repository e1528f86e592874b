#!/usr/bin/env bash
# The sources bench/lsp.py is run on: compiler output of 10,000 lines in the document itself
# that includes ten files of 1,000 lines each (a register header first), and one of 1,000,000
# lines.
#   bench/lsp_sources.sh OUTDIR        then: bench/lsp.py TROVIX_LSP OUTDIR/main10k.s OUTDIR/c1m.s
set -euo pipefail
out=$1
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out/parts"
python3 "$here/gen_source.py" --lines 20000 --scenario compiler "$out/c20k.s" "$out/c20k_avr.s" >/dev/null
python3 "$here/gen_source.py" --lines 1000000 --scenario compiler "$out/c1m.s" "$out/c1m_avr.s" >/dev/null
# The first half stays in the document; the second half is read through the include files.
head -n 10000 "$out/c20k.s" > "$out/head.s"
tail -n +10001 "$out/c20k.s" > "$out/tail.s"
tail -n +10001 "$out/c20k_avr.s" > "$out/tail_avr.s"
python3 "$here/split_source.py" includes "$out/tail.s" "$out/tail_avr.s" "$out/parts" 1000
cp "$out/regs.inc" "$out/parts/"
{ cat "$out/head.s"; sed 's|"u|"parts/u|' "$out/parts/inc.s"; } > "$out/main10k.s"
rm -f "$out/head.s" "$out/tail.s" "$out/tail_avr.s"
wc -l "$out/main10k.s" "$out"/parts/u*.s | tail -1
