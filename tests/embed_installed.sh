#!/usr/bin/env bash
# examples/embed as a project of its own, built against the trovix installed under a prefix
# (find_package(trovix) gives trovix::trovix: libtrovix.a and <trovix/trovix.hpp>, nothing of
# this source tree), then run on two sources at once: its files are those the installed trovix
# writes for each source.
#   embed_installed.sh CMAKE PREFIX SOURCE_DIR WORK
# Status 77 (a skip) when make is not installed.
set -euo pipefail
cmake=$1 prefix=$2 source=$3 work=$4
unset MAKEFLAGS MAKELEVEL MFLAGS CMAKE_GENERATOR
command -v make >/dev/null || { echo "skipped: make is not installed"; exit 77; }
rm -rf "$work"
mkdir -p "$work"
fail=0

for f in lib/libtrovix.a include/trovix/trovix.hpp; do
    [ -f "$prefix/$f" ] || { echo "FAIL: the installation holds no $f"; fail=1; }
done
# The imported target names the prefix's folders only.
if grep -l -F "$source" "$prefix"/share/trovix/cmake/trovixTargets*.cmake; then
    echo "FAIL: the exported target names the source tree"
    fail=1
fi

"$cmake" -S "$source/examples/embed" -B "$work/build" -G "Unix Makefiles" \
    "-DCMAKE_PREFIX_PATH=$prefix" >"$work/configure.log" 2>&1 &&
    "$cmake" --build "$work/build" >"$work/build.log" 2>&1 ||
    { cat "$work/configure.log" "$work/build.log" 2>/dev/null; echo "FAIL: the example did not build"; exit 1; }
embed=$work/build/embed_example

for folder in program library; do
    mkdir -p "$work/$folder/a" "$work/$folder/b"
    cp "$source/examples/blink.s" "$work/$folder/a/"
    printf '\t.area code\n\tmov A, N\n' >"$work/$folder/b/undefined.s"
done
(cd "$work/program" && { "$prefix/bin/trovix" a/blink.s; "$prefix/bin/trovix" b/undefined.s; }) \
    >"$work/program.messages" 2>&1 || true
(cd "$work/library" && "$embed" a/blink.s b/undefined.s) >"$work/library.messages" 2>&1 ||
    { echo "FAIL: embed_example ended with status $?"; fail=1; }
diff -r "$work/program" "$work/library" || { echo "FAIL: embed_example left other files"; fail=1; }
diff "$work/program.messages" "$work/library.messages" || { echo "FAIL: other messages"; fail=1; }
[ -f "$work/library/a/blink.o" ] && [ -f "$work/library/b/undefined.lis" ] ||
    { echo "FAIL: no object or listing beside the sources"; fail=1; }

[ $fail = 0 ] && echo "embed_example against $prefix: ok"
exit $fail
