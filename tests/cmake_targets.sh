#!/usr/bin/env bash
# Builds tests/cmake_targets (an OBJECT and a STATIC library and an executable of the language
# ASM_TAVIK) with an installed trovix found by find_package, under one generator, and checks
# the archive, the linked file and what each change rebuilds; and that without a linker a
# project with an executable fails to configure, naming the variable to set.
#   cmake_targets.sh CMAKE PREFIX PROJECT WORK GENERATOR
# Status 77 (a skip) when the generator's build tool or ar is not installed.
set -euo pipefail
cmake=$1 prefix=$2 project=$3 work=$4 generator=$5
unset MAKEFLAGS MAKELEVEL MFLAGS CMAKE_GENERATOR
case $generator in
Ninja) tool=ninja ;;
*Makefiles) tool=make ;;
*) echo "unknown generator $generator"; exit 2 ;;
esac
for needed in "$tool" ar; do
    command -v "$needed" >/dev/null || { echo "skipped: $needed is not installed"; exit 77; }
done

rm -rf "$work"
mkdir -p "$work"
cp -R "$project" "$work/src"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# Without a linker: the configuration stops and says what to set.
if "$cmake" -S "$work/src" -B "$work/nolinker" -G "$generator" "-DCMAKE_PREFIX_PATH=$prefix" \
        >"$work/nolinker.log" 2>&1; then
    fail "configured an executable with no linker"
fi
# (CMake folds the message's lines.)
grep -q 'no linker for executables' "$work/nolinker.log" &&
    grep -q 'CMAKE_ASM_TAVIK_LINKER' "$work/nolinker.log" || {
    cat "$work/nolinker.log"; fail "no message naming CMAKE_ASM_TAVIK_LINKER"; }

"$cmake" -S "$work/src" -B "$work/build" -G "$generator" "-DCMAKE_PREFIX_PATH=$prefix" \
    "-DCMAKE_ASM_TAVIK_LINKER=$work/src/fake-ld.sh" >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; exit 1; }

# build EXPECTED WHY: builds and compares what was assembled, archived and linked.
build() {
    local log=$work/build.log got
    "$cmake" --build "$work/build" --verbose >"$log" 2>&1 || { cat "$log"; fail "build failed ($2)"; return; }
    got=$( {
        sed -n 's|.*/bin/trovix --message-format=gnu .* -o [^ ]*/\([^/ ]*\)\.s\.o .*|\1|p' "$log" | sort -u
        if grep -q ' qc [^ ]*libfw\.a' "$log"; then echo archive; fi
        if grep -q 'fake-ld\.sh.* -o fw\.elf' "$log"; then echo link; fi
    } | tr '\n' ' ')
    got=${got% }
    [[ $got == "$1" ]] || { cat "$log"; fail "$2: did [$got], expected [$1]"; }
}

build "a b m archive link" "first build"
lib=$(find "$work/build" -name libfw.a)
[[ -n $lib ]] && [[ $(ar t "$lib" | tr '\n' ' ') == "a.s.o b.s.o " ]] || fail "libfw.a does not hold a.s.o b.s.o"
elf=$work/build/fw.elf
[[ -f $elf ]] && grep -qx '== m.s.o' "$elf" && grep -qx '== libfw.a' "$elf" || fail "fw.elf is not m.s.o and libfw.a"
# The definitions reached trovix as C compilers take them: b is the constant 8 under DEBUG.
grep -q '^T 00 00 50 08$' "$(find "$work/build" -name b.s.o)" || fail "WIDTH=8 DEBUG did not give mov A, 8"
build "" "nothing changed"
sleep 1
touch "$work/src/b.s"
build "b archive link" "b.s touched"
sleep 1
touch "$work/src/m.s"
build "m link" "m.s touched"
build "" "nothing changed since"

# The same project with -g in another folder: identical objects with the prefix map.
for copy in one two; do
    cp -R "$project" "$work/$copy"
    "$cmake" -S "$work/$copy" -B "$work/$copy/build" -G "$generator" "-DCMAKE_PREFIX_PATH=$prefix" \
        "-DCMAKE_ASM_TAVIK_LINKER=$work/$copy/fake-ld.sh" -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_ASM_TAVIK_DEBUG_PREFIX_MAP=ON >"$work/$copy.log" 2>&1 &&
        "$cmake" --build "$work/$copy/build" >>"$work/$copy.log" 2>&1 || { cat "$work/$copy.log"; fail "$copy"; }
done
for object in fw.dir/a.s.o fw.dir/b.s.o fw.elf.dir/m.s.o; do
    one=$work/one/build/CMakeFiles/$object two=$work/two/build/CMakeFiles/$object
    grep -q '^dbfile ' "$one" || fail "$object has no debug file record"
    cmp -s "$one" "$two" || { diff "$one" "$two"; fail "$object differs between the two folders"; }
done

[[ $failed == 0 ]] && echo "cmake targets with $generator: ok"
exit $failed
