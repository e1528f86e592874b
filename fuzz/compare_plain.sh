#!/usr/bin/env bash
# Assembles random sources twice with one build, with its shortcuts between passes and with
# --plain-passes, and compares everything: object, listing, standard output and error, status.
#   fuzz/compare_plain.sh BINARY [FIRST_SEED LAST_SEED]
# The seed chooses the kind of source (fuzz/gen_pass_source.py: smooth, rough, repeating,
# replayable, compiler output), whether stretches of it go into include files, and whether
# -g is given. A source that differs is kept in differs-SEED/ in the current folder, with the
# command line in its file "args". Prints the count of each kind compared.
set -u
bin=$1
first=${2:-1} last=${3:-1000}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
kinds=("" --rough --repeats --replayable --compiler)
declare -A count
bad=0
for seed in $(seq "$first" "$last"); do
    kind=${kinds[$((seed % 5))]}
    src=$work/src
    rm -rf "$src" && mkdir -p "$src"
    gen=("$seed")
    [ -n "$kind" ] && gen+=("$kind")
    includes=$(( (seed / 5) % 2 ))
    [ $includes = 1 ] && gen+=(--includes "$src")
    python3 "$here/gen_pass_source.py" "${gen[@]}" >"$src/t.s"
    opts=()
    [ $(( (seed / 10) % 3 )) = 0 ] && opts+=(-g)
    label=${kind#--}
    label=${label:-smooth}
    [ $includes = 1 ] && label+=" +includes"
    [ ${#opts[@]} -gt 0 ] && label+=" -g"
    count[$label]=$(( ${count[$label]:-0} + 1 ))
    for side in shortcuts plain; do
        extra=()
        [ $side = plain ] && extra=(--plain-passes)
        rm -rf "$work/$side" && cp -R "$src" "$work/$side"
        (cd "$work/$side" && "$bin" "${extra[@]}" "${opts[@]}" -o t.o t.s >out 2>err; echo $? >status)
    done
    for f in t.o t.lis out err status; do
        if [ -f "$work/shortcuts/$f" ] || [ -f "$work/plain/$f" ]; then
            if ! cmp -s "$work/shortcuts/$f" "$work/plain/$f"; then
                echo "seed $seed ($label): $f differs"
                rm -rf "differs-$seed" && cp -R "$src" "differs-$seed"
                echo "${opts[*]} -o t.o t.s" >"differs-$seed/args"
                bad=1
                break
            fi
        fi
    done
done
for label in "${!count[@]}"; do echo "  ${count[$label]} $label"; done | sort -k2
echo "seeds $first to $last compared with the plain passes: $([ $bad = 0 ] && echo identical || echo DIFFERENCES)"
exit $bad
