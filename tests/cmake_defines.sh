#!/usr/bin/env bash
# The rewriting of CMake's compile definitions into trovix defines, by the script the ASM_TAVIK
# rules run trovix through; printf stands in for trovix and shows each argument it is given.
#   cmake_defines.sh TROVIX-DEFINES.SH
set -euo pipefail
got=$(sh "$1" printf '[%s]\n' --cmake-define=BOARD=board.inc --cmake-define=FAST \
      --cmake-define=EMPTY= --cmake-define=EQ=a=b "-Iinc dir" -DKEEP:as_is "" -o x.o x.s)
expected='[-DBOARD:board.inc]
[-DFAST:1]
[-DEMPTY:]
[-DEQ:a=b]
[-Iinc dir]
[-DKEEP:as_is]
[]
[-o]
[x.o]
[x.s]'
if [[ $got != "$expected" ]]; then
    echo "FAIL: got"; echo "$got"; echo "expected"; echo "$expected"
    exit 1
fi
echo "ok"
