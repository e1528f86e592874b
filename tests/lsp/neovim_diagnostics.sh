#!/usr/bin/env bash
# Neovim (headless, its built-in LSP client) against trovix-lsp.
#   neovim_diagnostics.sh TROVIX_LSP
set -euo pipefail
server=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'L1:\tnop\n\tjmp L1\n\tbadword\n\t.include "inc.s"\n' > "$work/prog.s"
printf '\tmov A, [nothere\n' > "$work/inc.s"
TROVIX_LSP=$server TROVIX_WORK=$work timeout 60 nvim --headless -u NONE -i NONE -n \
    -c "luafile $(dirname "$0")/neovim_diagnostics.lua" 2>&1
