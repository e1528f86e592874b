#!/usr/bin/env bash
# The sources whose lines look up names among many (bench/gen_slow_names.py), at the issue's
# sizes and at two and four times the names, each beside bench's 1M-line main source on the
# same binary: medians of wall time, and the growth from one size to the next.
#   bench/slow_names.sh [TROVIX] [--runs N]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
trovix=${1:-$repo/build/trovix}
runs=5
[ "${2:-}" = --runs ] && runs=$3
work=${BENCH_DIR:-$repo/build-bench/slow-names}
mkdir -p "$work"
[ -s "$work/main.s" ] || python3 "$repo/bench/gen_source.py" --lines 1000000 --scenario main \
    "$work/main.s" "$work/main_avr.s"

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
time_of() {   # FILE: the median wall time of its runs
    for _ in $(seq "$runs"); do
        local start=$EPOCHREALTIME
        (cd "$work" && "$trovix" "$1" >/dev/null 2>&1) || true
        awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.4f\n", b - a }'
    done | median
}

main=$(time_of main.s)
printf '%-10s %6s %9s %12s %8s\n' shape names "wall s" "times main" growth
printf '%-10s %6s %9s\n' main-1M - "$main"
for shape in defines locals temps; do
    case $shape in defines) base=190 ;; locals) base=500 ;; temps) base=440 ;; esac
    before=
    for k in 1 2 4; do
        n=$((base * k))
        python3 "$repo/bench/gen_slow_names.py" --shape "$shape" --names "$n" "$work/$shape-$n.s"
        t=$(time_of "$shape-$n.s")
        growth=$([ -n "$before" ] && awk -v a="$before" -v b="$t" 'BEGIN { printf "%.2f", b / a }' || echo -)
        printf '%-10s %6d %9s %12s %8s\n' "$shape" "$n" "$t" \
            "$(awk -v a="$main" -v b="$t" 'BEGIN { printf "%.2f", b / a }')" "$growth"
        before=$t
    done
done
