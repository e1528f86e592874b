#!/usr/bin/env bash
# Configures trovix as on a machine without GoogleTest: the configuration succeeds, holds no
# unit-test target, and the test run fails at a test that says how to install GoogleTest.
#   without_googletest.sh CMAKE CTEST GENERATOR SOURCE WORK
set -euo pipefail
cmake=$1 ctest=$2 generator=$3 source=$4 work=$5
unset MAKEFLAGS MAKELEVEL MFLAGS
rm -rf "$work"
"$cmake" -S "$source" -B "$work" -G "$generator" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    >"$work.log" 2>&1 || { cat "$work.log"; echo "FAIL: configuring without GoogleTest"; exit 1; }
if [[ -e $work/tests/CMakeFiles/unit_tests.dir ]]; then
    echo "FAIL: a unit-test target without GoogleTest"
    exit 1
fi
if out=$("$ctest" --test-dir "$work" --output-on-failure 2>&1 -R unit_tests_need_googletest); then
    echo "$out"
    echo "FAIL: the test run passes without GoogleTest"
    exit 1
fi
if ! grep -q "apt-get install libgtest-dev" <<<"$out"; then
    echo "$out"
    echo "FAIL: the failing test does not say how to install GoogleTest"
    exit 1
fi
echo "ok"
