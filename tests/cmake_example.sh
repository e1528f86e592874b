#!/usr/bin/env bash
# Builds examples/cmake with an installed trovix and its CMake modules under one generator, and
# checks what each change rebuilds: nothing when nothing changed, else exactly the objects whose
# source or include files changed.
#   cmake_example.sh CMAKE PREFIX EXAMPLE WORK GENERATOR path|cache LANGUAGES
# "path" finds trovix on PATH, "cache" names it with CMAKE_ASM_TAVIK_COMPILER. Status 77 (a
# skip) when the generator's build tool is not installed.
set -euo pipefail
cmake=$1 prefix=$2 example=$3 work=$4 generator=$5 find=$6 languages=$7
unset MAKEFLAGS MAKELEVEL MFLAGS CMAKE_GENERATOR

case $generator in
Ninja) tool=ninja ;;
*Makefiles) tool=make ;;
*) echo "unknown generator $generator"; exit 2 ;;
esac
if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed"
    exit 77
fi
if [[ ";$languages;" == *";C;"* ]] && ! command -v cc >/dev/null; then
    echo "no C compiler: the project is configured with ASM_TAVIK alone"
    languages=ASM_TAVIK
fi

rm -rf "$work"
mkdir -p "$work"
cp -R "$example" "$work/src"     # a copy: the checks touch its files
args=(-S "$work/src" -B "$work/build" -G "$generator" "-DFW_LANGUAGES=$languages"
      "-DTROVIX_CMAKE_DIR=$prefix/share/trovix/cmake" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
if [[ $find == path ]]; then
    export PATH="$prefix/bin:$PATH"
else
    args+=("-DCMAKE_ASM_TAVIK_COMPILER=$prefix/bin/trovix")
fi
"$cmake" "${args[@]}" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
grep -qx "CMAKE_ASM_TAVIK_COMPILER:[A-Z]*=$prefix/bin/trovix" "$work/build/CMakeCache.txt" || {
    echo "FAIL: the project did not find $prefix/bin/trovix"; grep ASM_TAVIK_COMPILER "$work/build/CMakeCache.txt"; exit 1; }

failed=0
# build EXPECTED WHY: builds and compares the objects assembled (their sources' names, sorted).
build() {
    local log=$work/build.log got
    if ! "$cmake" --build "$work/build" --verbose >"$log" 2>&1; then
        cat "$log"
        echo "FAIL: the build failed ($2)"
        exit 1
    fi
    # The command lines of the assemblies (--verbose shows them under both generators).
    got=$(sed -n 's|.*/bin/trovix --message-format=gnu .* -o [^ ]*/\([^/ ]*\)\.s\.o .*|\1|p' "$log" | sort | tr '\n' ' ')
    got=${got% }
    if [[ $got != "$1" ]]; then
        cat "$log"
        echo "FAIL: $2: assembled [$got], expected [$1]"
        failed=1
    fi
}

build "delay led main table" "first build"
objects=$work/build/CMakeFiles/fw.dir
for m in delay led main table; do
    [[ -f $objects/$m.s.lis ]] || { echo "FAIL: no listing $m.s.lis beside the object"; failed=1; }
done
if grep '/bin/trovix --message-format=gnu' "$work/build.log" | grep -q -- ' -c '; then
    echo "FAIL: the rule passes -c"
    failed=1
fi
# compile_commands.json holds trovix's own command line, which an editor or a language server
# can run as it stands: the definitions as --define, no wrapper around it. (The Makefile
# generators write it for a fixed list of languages only.)
commands=$work/build/compile_commands.json
if [[ $generator == Ninja ]] && ! grep -q "\"command\": \"$prefix/bin/trovix --message-format=gnu --define=BOARD=board.inc" "$commands" ||
   [[ $generator == Ninja ]] && grep -q 'trovix-defines' "$commands"; then
    cat "$commands"
    echo "FAIL: compile_commands.json does not show the trovix command"
    failed=1
fi
# The rule passes no -c (led.s has LED_ON and led_on) and the definitions as trovix defines:
# one that did not arrive would leave its name as an external reference.
if grep -E '^S (BOARD|LED_PORT|LED_DIR) ' "$objects"/*.s.o; then
    echo "FAIL: a compile definition did not reach trovix"
    failed=1
fi

build "" "nothing changed"
# touched file, then what must be assembled again
while read -r file expected; do
    sleep 1     # a new modification time even where the file system keeps whole seconds
    touch "$work/src/$file"
    build "$expected" "$file touched"
done <<'CASES'
include/board.inc led main
include/ports.inc led main
delay.s delay
CASES
build "" "nothing changed since"

[[ $failed == 0 ]] && echo "cmake example with $generator ($languages, trovix by $find): ok"
exit $failed
