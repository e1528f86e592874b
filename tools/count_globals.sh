#!/usr/bin/env bash
# Lists the mutable data of the core library that lives outside any run (what a run keeps in
# the process rather than in its own record), read from an unoptimised build, whose objects are
# not link-time bitcode:
#   tools/count_globals.sh [--check] [BUILD_DIR]   (default build-asan)
# Symbols in .data and .bss count; data the loader relocates and then makes read-only
# (.data.rel.ro: tables of rows holding pointers) does not, nor do the sanitizers' own. The last
# line is their number. With --check the status is 1 when any is not one of the process-wide
# ones below, which must stay so: the signal handler and the exit handler belong to the process
# and see no run.
set -euo pipefail
check=false
if [ "${1:-}" = --check ]; then check=true; shift; fi
build=${1:-$(dirname "$0")/../build-asan}
objects=$(find "$build/CMakeFiles/trovix_core.dir" -name '*.o' 2>/dev/null | sort)
[ -n "$objects" ] || { echo "no objects of trovix_core in $build: build it first" >&2; exit 1; }
process_wide='^(ending_before|ignored_before|signals_taken|signals_lock|temp_slots|temp_names_made|temporaries_head|temporaries_tail|temporaries_lock|deletion_registered)$'
found=$(for o in $objects; do
    objdump -t -C "$o" | awk '$2 ~ /^[lg]$/ && $0 ~ / O (\.data|\.bss)/ && $0 !~ / O \.data\.rel\.ro/ {
        sub(/^.* O [^ ]+[ \t]+[0-9a-f]+[ \t]+/, ""); print }'
done | sed 's/^(anonymous namespace):://' | grep -v -e asan -e ubsan -e '^\.L' -e '^__' | sort -u)
printf '%s\n' "$found" | sed '/^$/d' >&2
count=$(printf '%s\n' "$found" | sed '/^$/d' | wc -l)
echo "$count"
if $check; then
    stray=$(printf '%s\n' "$found" | sed '/^$/d' | grep -Ev "$process_wide" || true)
    if [ -n "$stray" ]; then
        echo "mutable data outside any run (move it into the run's record or a unit's part):" >&2
        printf '  %s\n' $stray >&2
        exit 1
    fi
fi
