#!/usr/bin/env bash
# Builds the release binary, generates the benchmark sources and prints, in one run, the
# figures of trovix beside GNU as for AVR (avr-as, when installed) and beside the floor.
#   bench/run.sh [--quick] [--runs N]
# --quick uses 100k lines where the full run uses 1M. The sources and the build go to
# build-bench/ (BENCH_DIR overrides the work folder); nothing is installed.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
runs=5
big=1000000
small=100000
while [ $# -gt 0 ]; do
    case $1 in
    --quick) big=100000; small=10000 ;;
    --runs) runs=$2; shift ;;
    *) echo "usage: bench/run.sh [--quick] [--runs N]" >&2; exit 2 ;;
    esac
    shift
done

build=$repo/build-bench
work=${BENCH_DIR:-$build/work}
mkdir -p "$work"

if [ ! -x /usr/bin/time ]; then
    echo "bench: needs GNU time as /usr/bin/time (Debian: apt-get install time)" >&2
    exit 1
fi

echo "== building the release binary in $build"
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTROVIX_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target trovix >/dev/null
trovix=$build/trovix
cc -O2 -o "$work/floor" "$repo/bench/floor.c"

avr=$(command -v avr-as || true)
if [ -z "$avr" ]; then
    echo "== avr-as not found: the peer column stays empty."
    echo "   To measure it: apt-get install binutils-avr (Debian, Ubuntu)"
fi

# name  lines  generator options
cases=(
    "main-${small}    $small  --scenario main"
    "main-${big}      $big    --scenario main"
    "labels-1k-${big} $big    --scenario main --labels 1000"
    "farcall-${big}   $big    --scenario farcall"
    "macro-${big}     $big    --scenario macro"
    "compiler-${big}  $big    --scenario compiler"
    "compiler-g-${big} $big   --scenario compiler"
    "macro-heavy-${big} $big  --scenario macro-heavy"
)
# Cases whose name has "-g-" are assembled with -g by both tools.

echo "== generating sources in $work"
for c in "${cases[@]}"; do
    read -r name lines opts <<<"$c"
    # shellcheck disable=SC2086
    [ -s "$work/$name.s" ] || python3 "$repo/bench/gen_source.py" --lines "$lines" $opts \
        "$work/$name.s" "$work/${name}_avr.s"
done

# One run of a command, appended to file $1 as "wall_s user_s max_rss_kb". The wall time is
# taken around the run to the microsecond, with no process of its own (GNU time prints it to
# the hundredth only).
run_once() {
    local out=$1
    shift
    local start end
    start=$EPOCHREALTIME
    /usr/bin/time -f "%U %M" -o "$work/one.txt" "$@" >/dev/null 2>"$work/stderr.txt" || {
        echo "bench: failed: $*" >&2
        cat "$work/stderr.txt" >&2
        return 1
    }
    end=$EPOCHREALTIME
    echo "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }') $(cat "$work/one.txt")" >>"$out"
}

# "median_wall median_user max_rss_kb" of the runs in file $1.
medians() {
    local k=$(( (runs + 1) / 2 ))
    echo "$(cut -d' ' -f1 "$1" | sort -g | sed -n "${k}p")" \
         "$(cut -d' ' -f2 "$1" | sort -g | sed -n "${k}p")" \
         "$(cut -d' ' -f3 "$1" | sort -n | tail -1)"
}

# The main source again, read through thousands of include files (a unit of 116 lines each,
# each including a register header first), and its start cut into 2,000 files of 50 to 300
# lines assembled one by one, as a build of many small files does.
inc_dir=$work/includes-$big
files_dir=$work/files
[ -s "$inc_dir/inc.s" ] || python3 "$repo/bench/split_source.py" includes \
    "$work/main-$big.s" "$work/main-${big}_avr.s" "$inc_dir" 116
[ -s "$files_dir/f0.s" ] || python3 "$repo/bench/split_source.py" files \
    "$work/main-$big.s" "$work/main-${big}_avr.s" "$files_dir" 50 300 2000
nfiles=$(find "$files_dir" -name 'f*_avr.s' | wc -l)
small_lines=$(cat "$files_dir"/f*_avr.s | wc -l)
cat >"$work/files-trovix.sh" <<SH
cd "$files_dir" && for f in f*_avr.s; do "$trovix" "\${f%_avr.s}.s" || exit 1; done
SH
cat >"$work/files-avr-as.sh" <<SH
cd "$files_dir" && for f in f*_avr.s; do "$avr" -mmcu=atmega2560 -o "\${f%.s}.o" "\$f" || exit 1; done
SH
# The same files as a parallel build runs them: as many at once as there are cores.
cat >"$work/files-parallel-trovix.sh" <<SH
cd "$files_dir" && ls f*_avr.s | sed 's/_avr\.s\$/.s/' | xargs -P "$(nproc)" -n 1 "$trovix"
SH
cat >"$work/files-parallel-avr-as.sh" <<SH
cd "$files_dir" && ls f*_avr.s | xargs -P "$(nproc)" -I{} "$avr" -mmcu=atmega2560 -o {}.o {}
SH
printf '\tnop\n\tret\n' >"$work/two.s"
printf '\tnop\n\tret\n' >"$work/two_avr.s"
echo 'int main(void) { return 0; }' >"$work/noop.c"
cc -O2 -static -o "$work/noop" "$work/noop.c" 2>/dev/null || cc -O2 -o "$work/noop" "$work/noop.c"

# The tools of one source take turns, run by run, so that a slower or faster spell of the
# machine falls on all of them alike.
results=$work/results.txt
: >"$results"
for c in "${cases[@]}"; do
    read -r name lines _ <<<"$c"
    echo "== $name"
    rm -f "$work"/t-*.txt
    g=()
    [[ $name == *-g-* ]] && g=(-g)
    for _ in $(seq "$runs"); do
        (cd "$work" && run_once "$work/t-trovix.txt" "$trovix" "${g[@]}" "$name.s")
        if [ -n "$avr" ]; then
            (cd "$work" && run_once "$work/t-avr-as.txt" "$avr" -mmcu=atmega2560 "${g[@]}" \
                -o "${name}_avr.o" "${name}_avr.s")
        fi
        if [[ $name == main-* ]]; then
            (cd "$work" && run_once "$work/t-floor.txt" "$work/floor" "$name.s")
        fi
    done
    for tool in trovix avr-as floor; do
        [ -f "$work/t-$tool.txt" ] && echo "$name $lines $tool $(medians "$work/t-$tool.txt")" >>"$results"
    done
done

# The same for the include-heavy source, the build of small files, and a 2-line file beside
# a static C program that does nothing (the start-up).
extra_cases=("includes-$big $big" "files-$nfiles $small_lines" "parallel-$nfiles $small_lines" "start-up 2")
for c in "${extra_cases[@]}"; do
    read -r name lines <<<"$c"
    echo "== $name"
    rm -f "$work"/t-*.txt
    for _ in $(seq "$runs"); do
        case $name in
        includes-*)
            (cd "$inc_dir" && run_once "$work/t-trovix.txt" "$trovix" inc.s)
            [ -n "$avr" ] && (cd "$inc_dir" && run_once "$work/t-avr-as.txt" "$avr" -mmcu=atmega2560 -o inc_avr.o inc_avr.s)
            ;;
        files-*)
            run_once "$work/t-trovix.txt" bash "$work/files-trovix.sh"
            [ -n "$avr" ] && run_once "$work/t-avr-as.txt" bash "$work/files-avr-as.sh"
            ;;
        parallel-*)
            run_once "$work/t-trovix.txt" bash "$work/files-parallel-trovix.sh"
            [ -n "$avr" ] && run_once "$work/t-avr-as.txt" bash "$work/files-parallel-avr-as.sh"
            ;;
        start-up)
            (cd "$work" && run_once "$work/t-trovix.txt" "$trovix" two.s)
            [ -n "$avr" ] && (cd "$work" && run_once "$work/t-avr-as.txt" "$avr" -mmcu=atmega2560 -o two_avr.o two_avr.s)
            run_once "$work/t-floor.txt" "$work/noop"
            ;;
        esac
    done
    for tool in trovix avr-as floor; do
        [ -f "$work/t-$tool.txt" ] && echo "$name $lines $tool $(medians "$work/t-$tool.txt")" >>"$results"
    done
done

echo
echo "Medians of $runs runs. trovix writes its object file and listing; avr-as only its object"
echo "file; the floor reads the source four times with fgets. ratio: lines/s of trovix over the"
echo "tool's lines/s (above 1: trovix is faster)."
echo
awk -v small="main-$small" -v big="main-$big" -v l1k="labels-1k-$big" -v cc="compiler-$big" '
    { wall[$1, $3] = $4; user[$1, $3] = $5; rss[$1, $3] = $6; lines[$1] = $2
      if (!seen[$1]++) order[++n] = $1
      tools[$1] = tools[$1] " " $3 }
    END {
        printf "%-18s %-7s %9s %9s %9s %8s %12s %7s\n", "source", "tool", "lines", "wall s",
               "user s", "RSS MB", "lines/s", "ratio"
        for (i = 1; i <= n; i++) {
            s = order[i]; m = split(tools[s], t, " ")
            for (j = 1; j <= m; j++) {
                w = wall[s, t[j]]; lps = w > 0 ? lines[s] / w : 0
                ratio = (t[j] == "trovix" || w == 0) ? "" : sprintf("%.2f", w / wall[s, "trovix"])
                printf "%-18s %-7s %9d %9.3f %9.2f %8.1f %12.0f %7s\n", s, t[j], lines[s], w,
                       user[s, t[j]], rss[s, t[j]] / 1024, lps, ratio
            }
        }
        print ""
        print "Targets:"
        if ((big, "avr-as") in wall)
            printf "  trovix over avr-as, %s lines/s: %.2f (target at least 3)\n", big,
                   wall[big, "avr-as"] / wall[big, "trovix"]
        printf "  trovix over the floor, %s wall time: %.2f (target at most 2)\n", big,
               wall[big, "trovix"] / wall[big, "floor"]
        printf "  growth %s over %s, wall time: %.2f (target at most 11)\n", big, small,
               wall[big, "trovix"] / wall[small, "trovix"]
        printf "  peak RSS at %s: %.1f MB (target at most 40)\n", big, rss[big, "trovix"] / 1024
        printf "  cost per line, a label per ten lines over 1k labels: %.2f (target at most 1.5)\n",
               wall[big, "trovix"] / wall[l1k, "trovix"]
        if ((cc, "avr-as") in wall)
            printf "  trovix over avr-as, %s lines/s: %.2f (target at least 3)\n", cc,
                   wall[cc, "avr-as"] / wall[cc, "trovix"]
        for (i = 1; i <= n; i++) {
            s = order[i]
            if (s ~ /^files-/ && (s, "avr-as") in wall)
                printf "  trovix over avr-as, %s serially: %.2f (target at least 2.5)\n", s,
                       wall[s, "avr-as"] / wall[s, "trovix"]
            if (s == "start-up")
                printf "  start-up, a 2-line file over a static C program that does nothing: %.2f (target at most 2)\n",
                       wall[s, "trovix"] / wall[s, "floor"]
        }
    }' "$results"
