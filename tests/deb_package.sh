#!/usr/bin/env bash
# Makes the Debian package of this build with cpack, unpacks it into a scratch root with
# dpkg-deb, and builds from what it holds: the CMake example with its modules and program,
# and the project of every target kind through find_package(trovix).
#   deb_package.sh CPACK CMAKE BUILD_DIR SOURCE_DIR WORK
# Status 77 (a skip) without dpkg-deb, make or ar.
set -euo pipefail
cpack=$1 cmake=$2 build=$3 source=$4 work=$5
for needed in dpkg-deb make ar; do
    command -v "$needed" >/dev/null || { echo "skipped: $needed is not installed"; exit 77; }
done
unset MAKEFLAGS MAKELEVEL MFLAGS CMAKE_GENERATOR
rm -rf "$work"
mkdir -p "$work"
(cd "$build" && "$cpack" -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(find "$work/pkg" -maxdepth 1 -name 'trovix_*.deb')
[ -n "$deb" ] || { cat "$work/cpack.log"; echo "FAIL: no package made"; exit 1; }
[ "$(dpkg-deb -f "$deb" Package)" = trovix ] || { echo "FAIL: the package is not named trovix"; exit 1; }
dpkg-deb -x "$deb" "$work/root"
root=$work/root/usr
fail=0
for f in bin/trovix share/man/man1/trovix.1 share/trovix/cmake/trovixConfig.cmake \
         share/trovix/cmake/trovixConfigVersion.cmake share/trovix/cmake/CMakeASM_TAVIKInformation.cmake \
         share/bash-completion/completions/trovix; do
    [ -f "$root/$f" ] || { echo "FAIL: the package holds no $f"; fail=1; }
done
"$root/bin/trovix" --version | grep -q '^trovix ' || { echo "FAIL: the packaged program does not run"; fail=1; }

# The example, with the packaged modules and program.
"$cmake" -S "$source/examples/cmake" -B "$work/example" -G "Unix Makefiles" \
    "-DTROVIX_CMAKE_DIR=$root/share/trovix/cmake" "-DCMAKE_ASM_TAVIK_COMPILER=$root/bin/trovix" \
    >"$work/example.log" 2>&1 && "$cmake" --build "$work/example" >>"$work/example.log" 2>&1 ||
    { cat "$work/example.log"; echo "FAIL: the example did not build from the package"; fail=1; }
[ -f "$work/example/CMakeFiles/fw.dir/main.s.o" ] || { echo "FAIL: no object of the example"; fail=1; }

# Every target kind, the package found by find_package with the scratch root's prefix.
cp -R "$source/tests/cmake_targets" "$work/targets"
"$cmake" -S "$work/targets" -B "$work/targets/build" -G "Unix Makefiles" "-DCMAKE_PREFIX_PATH=$root" \
    "-DCMAKE_ASM_TAVIK_LINKER=$work/targets/fake-ld.sh" >"$work/targets.log" 2>&1 &&
    "$cmake" --build "$work/targets/build" >>"$work/targets.log" 2>&1 ||
    { cat "$work/targets.log"; echo "FAIL: the targets did not build from the package"; fail=1; }
grep -q "CMAKE_ASM_TAVIK_COMPILER:FILEPATH=$root/bin/trovix" "$work/targets/build/CMakeCache.txt" ||
    { echo "FAIL: find_package did not take the packaged trovix"; fail=1; }
[ -f "$work/targets/build/fw.elf" ] || { echo "FAIL: no linked file"; fail=1; }

[ $fail = 0 ] && echo "package $(basename "$deb"): ok"
exit $fail
