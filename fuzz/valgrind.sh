#!/usr/bin/env bash
# Runs the whole test suite under valgrind memcheck: the unit tests, every golden case with the
# program started through a memcheck wrapper, and the replay of the kept fuzz inputs. Any invalid
# read or write or use of an uninitialised value fails the run (memcheck's exit status 99 shows
# up as a wrong status in a golden case). Needs valgrind (Debian: apt-get install valgrind).
#
#   fuzz/valgrind.sh [BUILD_DIR]        default: build-valgrind (a Debug build without sanitizers)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-valgrind}
command -v valgrind >/dev/null || { echo "valgrind not found: apt-get install valgrind" >&2; exit 1; }

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DTROVIX_SANITIZE=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
build=$(realpath "$build")

vg="valgrind -q --tool=memcheck --error-exitcode=99 --track-origins=yes --leak-check=no"
wrapper=$build/memcheck-trovix
printf '#!/bin/sh\nexec %s "%s" "$@"\n' "$vg" "$build/trovix" >"$wrapper"
chmod +x "$wrapper"

failed=()
echo "== unit tests"
$vg "$build/tests/unit_tests" --gtest_brief=1 || failed+=(unit_tests)

echo "== golden cases"
golden_log=$build/memcheck-golden.log
: >"$golden_log"
# One case per job, as many jobs as cores; a failing case prints its diff and its name.
if ! find tests/golden -mindepth 1 -maxdepth 1 -type d -print0 | sort -z |
        xargs -0 -P"$(nproc)" -I{} bash tests/run_golden.sh "$wrapper" {} >>"$golden_log" 2>&1; then
    failed+=(golden)
    cat "$golden_log"
fi

echo "== fuzz regression inputs"
for target in assembler response; do
    $vg "$build/tests/fuzz_replay" "$target" "tests/fuzz-regress/$target" >/dev/null ||
        failed+=("fuzz-regress/$target")
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "memcheck FAILED: ${failed[*]}"
    exit 1
fi
echo "memcheck clean: unit tests, $(find tests/golden -mindepth 1 -maxdepth 1 -type d | wc -l) golden cases, fuzz regression inputs"
