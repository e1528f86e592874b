#!/usr/bin/env bash
# Lists the writable data symbols of the core library (what a run keeps outside any object of
# its own), read from an unoptimised build, whose objects are not link-time bitcode:
#   tools/count_globals.sh [BUILD_DIR]   (default build-asan)
# Sanitizer symbols are left out. The last line is their number.
set -euo pipefail
build=${1:-$(dirname "$0")/../build-asan}
lib=$build/libtrovix_core.a
[ -f "$lib" ] || { echo "no $lib: build it first (the sanitizer or a Debug build)" >&2; exit 1; }
nm -C --defined-only "$lib" 2>/dev/null | awk '$2 ~ /^[bBdD]$/ { $1 = ""; print }' |
    grep -v -e asan -e ubsan -e '\.L' | sort -u | tee /dev/stderr | wc -l
