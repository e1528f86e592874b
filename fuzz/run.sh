#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# and runs a campaign: each target in turn, for the given time, in libFuzzer's fork mode with the
# given number of parallel jobs; then prints executions, coverage and findings.
#
#   fuzz/run.sh [SECONDS [JOBS [TARGET...]]]      default: 300 s, cores - 2, assembler response
#   fuzz/run.sh build                              only builds the targets
#
# Fork mode keeps going: a job that meets a crash, a timeout or an out-of-memory input saves it
# and ends, and a new job takes its place, so a long campaign is not stopped by its first
# finding. The time limit of one input is TROVIX_FUZZ_TIMEOUT seconds (default 25: every input
# runs twice, with the shortcuts and with the plain passes, in a sanitizer build several times
# slower than the release build, and a runaway input is stopped by the program's own budgets
# within that).
#
# Needs clang and its sanitizer and libFuzzer runtimes (Debian: apt-get install clang
# libclang-rt-14-dev). Everything goes to build-fuzzer/ (override with TROVIX_FUZZ_DIR): the
# built targets, corpus/<target>/ (kept between campaigns, seeded from the golden cases and
# examples), findings/<target>/ (crash-*, timeout-*, oom-*, slow-unit-* inputs) and the logs.
# A finding is fixed, then its input goes to tests/fuzz-regress/<target>/ for the test suite,
# which also checks that each kept input stays fast.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

build_only=false
if [ "${1:-}" = build ]; then build_only=true; shift; fi
seconds=${1:-300}
workers=${2:-$(( $(nproc) > 2 ? $(nproc) - 2 : 1 ))}
timeout=${TROVIX_FUZZ_TIMEOUT:-25}
shift $(( $# < 2 ? $# : 2 ))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(assembler response)

out=${TROVIX_FUZZ_DIR:-$root/build-fuzzer}
cxx=${CXX_FUZZ:-clang++}
command -v "$cxx" >/dev/null || { echo "$cxx not found: apt-get install clang libclang-rt-14-dev" >&2; exit 1; }

# ---- build: the core library with coverage instrumentation, then one binary per target ----
# Absolute: the harness works in its own scratch folder, so a relative corpus name would not
# be found again by a fork-mode job after its first input.
mkdir -p "$out"
out=$(cd "$out" && pwd)
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S "$root" -B "$out/core" -DCMAKE_BUILD_TYPE=Debug -DTROVIX_TESTS=OFF \
      -DCMAKE_CXX_COMPILER="$cxx" \
      -DCMAKE_CXX_FLAGS="-O1 -g -fsanitize=fuzzer-no-link $sanitize" >"$out/build.log"
cmake --build "$out/core" --target trovix_core -j"$(nproc)" >>"$out/build.log"
for t in "${targets[@]}"; do
    "$cxx" -std=c++20 -O1 -g -fsanitize=fuzzer $sanitize -I"$root/src" -I"$root/include" \
        "$root/fuzz/fuzz_$t.cpp" "$root/fuzz/harness.cpp" "$out/core/libtrovix.a" \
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
    echo "== $t: ${seconds}s in $workers fork-mode jobs, ${timeout}s per input (logs: $logs)"
    TIMEFORMAT='%3U %3S'
    cpu=$( { time (cd "$logs" && "$out/fuzz_$t" -fork="$workers" \
                 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
                 -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 -max_len=4096 \
                 -close_fd_mask=3 -print_final_stats=1 \
                 -dict="$root/fuzz/trovix.dict" -artifact_prefix="$findings/" \
                 "$corpus" "$out/seeds/$t" >"$logs/fork.log" 2>&1) || true; } 2>&1 )
    read -r user sys <<<"$cpu"
    cpu_s=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.0f", u + s }')
    total_cpu=$((total_cpu + cpu_s))
    # The last status line of the fork-mode driver: "#EXECS: cov: C ft: F corp: N exec/s E
    # oom/timeout/crash: O/T/X time: S job: J ...".
    last=$(grep -E '^#[0-9]+: cov:' "$logs/fork.log" | tail -1)
    execs=$(sed -nE 's/^#([0-9]+):.*/\1/p' <<<"$last")
    cov=$(sed -nE 's/.* cov: ([0-9]+) .*/\1/p' <<<"$last")
    ft=$(sed -nE 's/.* ft: ([0-9]+) .*/\1/p' <<<"$last")
    read -r ooms slow crashes < <(sed -nE 's|.* oom/timeout/crash: ([0-9]+)/([0-9]+)/([0-9]+) .*|\1 \2 \3|p' <<<"$last")
    jobs_run=$(sed -nE 's/.* job: ([0-9]+) .*/\1/p' <<<"$last")
    corp=$(find "$corpus" -type f | wc -l)
    found=$(find "$findings" -type f | wc -l)
    summary+=("$(printf '%-10s cpu %6ss  executions %10s  cov %5s  features %6s  corpus %5s  jobs %5s  crashes %s  timeouts %s  out of memory %s  finding files %s' \
        "$t" "$cpu_s" "${execs:-0}" "${cov:-?}" "${ft:-?}" "$corp" "${jobs_run:-0}" "${crashes:-?}" "${slow:-?}" "${ooms:-?}" "$found")")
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
