#!/usr/bin/env bash
# The library against the program, on the golden cases whose command line is one source file
# and nothing else (no option, no standard input; the others are left out). In one folder the
# program assembles each case's source, one run after another; in a second folder
# embed_example assembles all of them at once, on a thread each, in one process (the cases
# repeated under other names up to 16 runs when there are fewer). Every file left in the two
# folders, the messages of each source and the status must be the same, byte for byte; so must
# the status of each source assembled alone by embed_example. Once as given and once with
# --plain-passes.
#   embed_golden.sh TROVIX EMBED_EXAMPLE GOLDEN_DIR WORK
set -u
trovix=$1 embed=$2 golden=$3 work=$4
min_runs=16

rm -rf "$work"
mkdir -p "$work"

# The cases taken, and the source of each (a path below its case folder).
names=() sources=()
for dir in "$golden"/*/; do
    dir=${dir%/}
    [ -f "$dir/args" ] && [ ! -f "$dir/stdin" ] || continue
    eval "args=($(cat "$dir/args"))"
    [ ${#args[@]} -eq 1 ] || continue
    case ${args[0]} in -* | @*) continue ;; esac
    names+=("$(basename "$dir")")
    sources+=("${args[0]}")
done
cases=${#names[@]}
[ "$cases" -gt 0 ] || { echo "FAIL: no golden case with a plain command line under $golden"; exit 1; }

# The runs: each case once, then again under other names (CASE~2 ...) until there are enough.
units=() unit_sources=() unit_cases=()
copy=1
while :; do
    for i in "${!names[@]}"; do
        [ $copy -gt 1 ] && [ ${#units[@]} -ge $min_runs ] && break
        unit=${names[$i]}
        [ $copy -gt 1 ] && unit+="~$copy"
        units+=("$unit")
        unit_sources+=("$unit/${sources[$i]}")
        unit_cases+=("${names[$i]}")
    done
    [ ${#units[@]} -ge $min_runs ] && break
    copy=$((copy + 1))
done

fail=0
for mode in shortcuts plain; do
    extra=()
    [ $mode = plain ] && extra=(--plain-passes)
    cli=$work/$mode/cli together=$work/$mode/together alone=$work/$mode/alone
    for folder in "$cli" "$together" "$alone"; do
        for i in "${!units[@]}"; do
            mkdir -p "$folder/${units[$i]}"
            files=$golden/${unit_cases[$i]}/files
            if [ -d "$files" ]; then cp -R "$files/." "$folder/${units[$i]}/"; fi
        done
    done

    # The program, a run at a time: its messages as they came (both streams, in order), and the
    # highest status.
    : >"$work/$mode/cli.messages"
    highest=0 statuses=()
    for i in "${!units[@]}"; do
        (cd "$cli" && "$trovix" "${extra[@]}" "${unit_sources[$i]}" >>"$work/$mode/cli.messages" 2>&1 </dev/null)
        status=$?
        statuses+=("$status")
        [ $status -gt $highest ] && highest=$status
    done

    # The library, every run at once. (Options for every run go before "--".)
    lead=()
    [ $mode = plain ] && lead=(--plain-passes --)
    (cd "$together" && "$embed" "${lead[@]}" "${unit_sources[@]}" >"$work/$mode/embed.stdout" \
        2>"$work/$mode/embed.messages" </dev/null)
    status=$?
    if [ $status -ne $highest ]; then
        echo "FAIL ($mode): embed_example ended with status $status, the program's highest was $highest"
        fail=1
    fi
    if [ -s "$work/$mode/embed.stdout" ]; then
        echo "FAIL ($mode): embed_example wrote to standard output:"; cat "$work/$mode/embed.stdout"
        fail=1
    fi
    diff -u --label "program's messages ($mode)" --label "embed_example's messages ($mode)" \
        "$work/$mode/cli.messages" "$work/$mode/embed.messages" || fail=1
    diff -r "$cli" "$together" || { echo "FAIL ($mode): the runs at once left other files"; fail=1; }

    # Each source alone: the status of its own run.
    for i in "${!units[@]}"; do
        (cd "$alone" && "$embed" "${lead[@]}" "${unit_sources[$i]}" >/dev/null 2>&1 </dev/null)
        status=$?
        if [ $status -ne "${statuses[$i]}" ]; then
            echo "FAIL ($mode): ${unit_sources[$i]} alone: embed_example status $status, the program's ${statuses[$i]}"
            fail=1
        fi
    done
    diff -r "$cli" "$alone" || { echo "FAIL ($mode): the runs alone left other files"; fail=1; }
done

[ $fail -eq 0 ] && echo "embed: $cases golden cases, ${#units[@]} runs at once, the same as the program's"
exit $fail
