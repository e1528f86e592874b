#!/usr/bin/env bash
# Assembles the same random sources with two builds and compares everything they produce:
# object, listing, standard output, standard error and exit status.
#   fuzz/compare_builds.sh OLD_BINARY NEW_BINARY [FIRST_SEED LAST_SEED] [-- OPTION...]
# The sources come from fuzz/gen_pass_source.py, smooth, rough, repeating and replayable ones
# in turn; a source that differs is kept as differs-SEED.s in the current folder.
set -u
old=$1 new=$2
first=${3:-1} last=${4:-500}
shift $(( $# < 4 ? $# : 4 ))
[ "${1:-}" = "--" ] && shift
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bad=0
for seed in $(seq "$first" "$last"); do
    case $((seed % 4)) in
    0) kind="" ;;
    1) kind=--rough ;;
    2) kind=--repeats ;;
    *) kind=--replayable ;;
    esac
    python3 "$here/gen_pass_source.py" "$seed" $kind >"$work/t.s"
    for side in old new; do
        bin=$old
        [ $side = new ] && bin=$new
        rm -f "$work/t.o" "$work/t.lis"
        (cd "$work" && "$bin" "$@" -o t.o t.s >"$side.out" 2>"$side.err"; echo $? >"$side.status")
        for f in o lis; do
            if [ -f "$work/t.$f" ]; then mv "$work/t.$f" "$work/$side.$f"; else rm -f "$work/$side.$f"; fi
        done
    done
    for f in o lis out err status; do
        if [ -f "$work/old.$f" ] || [ -f "$work/new.$f" ]; then
            if ! cmp -s "$work/old.$f" "$work/new.$f"; then
                echo "seed $seed: the .$f results differ"
                cp "$work/t.s" "differs-$seed.s"
                bad=1
                break
            fi
        fi
    done
done
echo "seeds $first to $last compared: $([ $bad = 0 ] && echo identical || echo DIFFERENCES)"
exit $bad
