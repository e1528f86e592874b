#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# and runs a campaign: each target in turn, for the given time, on the given number of parallel
# workers; then prints executions, coverage and findings.
#
#   fuzz/run.sh [SECONDS [WORKERS [TARGET...]]]      default: 300 s, cores - 2, assembler response
#   fuzz/run.sh build                                 only builds the targets
#
# Needs clang and its sanitizer and libFuzzer runtimes (Debian: apt-get install clang
# libclang-rt-14-dev). Everything goes to build-fuzzer/ (override with TROVIX_FUZZ_DIR): the
# built targets, corpus/<target>/ (kept between campaigns, seeded from the golden cases and
# examples), findings/<target>/ (crash-*, timeout-*, oom-*, slow-unit-* inputs) and the logs.
# A finding is fixed, then its input goes to tests/fuzz-regress/<target>/ for the test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

build_only=false
if [ "${1:-}" = build ]; then build_only=true; shift; fi
seconds=${1:-300}
workers=${2:-$(( $(nproc) > 2 ? $(nproc) - 2 : 1 ))}
shift $(( $# < 2 ? $# : 2 ))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(assembler response)

out=${TROVIX_FUZZ_DIR:-$root/build-fuzzer}
cxx=${CXX_FUZZ:-clang++}
command -v "$cxx" >/dev/null || { echo "$cxx not found: apt-get install clang libclang-rt-14-dev" >&2; exit 1; }

# ---- build: the core library with coverage instrumentation, then one binary per target ----
mkdir -p "$out"
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S "$root" -B "$out/core" -DCMAKE_BUILD_TYPE=Debug -DTROVIX_TESTS=OFF \
      -DCMAKE_CXX_COMPILER="$cxx" \
      -DCMAKE_CXX_FLAGS="-O1 -g -fsanitize=fuzzer-no-link $sanitize" >"$out/build.log"
cmake --build "$out/core" --target trovix_core -j"$(nproc)" >>"$out/build.log"
for t in "${targets[@]}"; do
    "$cxx" -std=c++20 -O1 -g -fsanitize=fuzzer $sanitize -I"$root/src" \
        "$root/fuzz/fuzz_$t.cpp" "$root/fuzz/harness.cpp" "$out/core/libtrovix_core.a" \
        -o "$out/fuzz_$t"
done

$build_only && { echo "built: $out/fuzz_${targets[0]} ..."; exit 0; }

# ---- seed corpus: every source of the golden cases and examples, with option bytes ----
seed_assembler() {
    local dir=$1 n=0 f
    while IFS= read -r -d '' f; do
        for opt in '\x00' '\x03' '\x05'; do
            { printf "$opt"; cat "$f"; } >"$dir/seed-$n"
            n=$((n + 1))
        done
    done < <(find "$root/tests/golden" "$root/examples" -type f \( -name '*.s' -o -name '*.inc' \) -print0)
}
seed_response() {
    local dir=$1 n=0 f
    while IFS= read -r -d '' f; do
        for form in '\x00' '\x01' '\x03'; do
            { printf "$form"; tr '/' '_' <"$f"; } >"$dir/seed-$n"
            n=$((n + 1))
        done
    done < <(find "$root/tests/golden" "$root/examples" -type f -name '*.rsp' -print0)
    printf '\x00-c\n@r0\n' >"$dir/seed-self"
    printf '\x03-g\n%%%%\n@r2 -n\n%%%%\n"a b" "" x"y"\n' >"$dir/seed-three"
}

total_cpu=0
summary=()
for t in "${targets[@]}"; do
    corpus=$out/corpus/$t
    findings=$out/findings/$t
    mkdir -p "$corpus" "$findings" "$out/seeds/$t"
    "seed_$t" "$out/seeds/$t"
    logs=$out/logs/$t
    rm -rf "$logs"
    mkdir -p "$logs"
    echo "== $t: ${seconds}s on $workers workers (logs: $logs)"
    # One job per worker, each loading the shared corpus and adding to it; a job that finds a
    # crash ends, the others go on.
    TIMEFORMAT='%3U %3S'
    cpu=$( { time (cd "$logs" && "$out/fuzz_$t" -jobs="$workers" -workers="$workers" \
                 -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 -max_len=4096 \
                 -close_fd_mask=3 -print_final_stats=1 \
                 -dict="$root/fuzz/trovix.dict" -artifact_prefix="$findings/" \
                 "$corpus" "$out/seeds/$t" >/dev/null 2>&1) || true; } 2>&1 )
    read -r user sys <<<"$cpu"
    cpu_s=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.0f", u + s }')
    total_cpu=$((total_cpu + cpu_s))
    execs=$(cat "$logs"/fuzz-*.log | sed -nE 's/^stat::number_of_executed_units: ([0-9]+)/\1/p' |
            awk '{ n += $1 } END { print n + 0 }')
    cov=$(cat "$logs"/fuzz-*.log | sed -nE 's/^#[0-9]+.* cov: ([0-9]+) .*/\1/p' | sort -n | tail -1)
    ft=$(cat "$logs"/fuzz-*.log | sed -nE 's/^#[0-9]+.* ft: ([0-9]+) .*/\1/p' | sort -n | tail -1)
    slow=$(cat "$logs"/fuzz-*.log | grep -c 'Slowest unit\|ALARM: working on the last Unit' || true)
    crashes=$(cat "$logs"/fuzz-*.log | grep -c 'ERROR: libFuzzer\|ERROR: AddressSanitizer\|runtime error:' || true)
    corp=$(find "$corpus" -type f | wc -l)
    found=$(find "$findings" -type f | wc -l)
    summary+=("$(printf '%-10s cpu %6ss  executions %10s  edges %5s  features %6s  corpus %5s  crash/sanitizer reports %s  timeouts %s  finding files %s' \
        "$t" "$cpu_s" "${execs:-0}" "${cov:-?}" "${ft:-?}" "$corp" "$crashes" "$slow" "$found")")
done

echo
echo "== campaign summary (CPU time is user + system of all workers)"
printf '%s\n' "${summary[@]}"
echo "total CPU: ${total_cpu}s ($(awk -v s="$total_cpu" 'BEGIN { printf "%.2f", s / 3600 }') CPU-hours)"
for t in "${targets[@]}"; do
    if [ -n "$(ls -A "$out/findings/$t" 2>/dev/null)" ]; then
        echo "findings of $t:"
        ls -l "$out/findings/$t"
    fi
done
