#!/usr/bin/env bash
# Runs one golden case against the assembler binary, twice: as given, and with --plain-passes
# (every shortcut between passes off). Both runs must give exactly the expected results.
#   case/args         the command-line arguments (shell words), run in a scratch directory
#   case/files/       the input files, copied into the scratch directory first
#   case/stdin        fed to the run through a pipe (default: no input, from /dev/null)
#   case/expect/      status (default 0), stdout, stderr (default empty), and out/: every file
#                     the run must leave behind besides the inputs, with its exact contents
# With --update as third argument the expectations are written from the actual run instead.
set -u
bin=$1
case_dir=$2
update=${3:-}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

args=()
if [ -f "$case_dir/args" ]; then eval "args=($(cat "$case_dir/args"))"; fi

# run MODE: the case in a fresh scratch directory; its results go to $tmp/MODE/result.
run() {
    local mode=$1 extra=()
    [ "$mode" = plain ] && extra=(--plain-passes)
    local work=$tmp/$mode/work result=$tmp/$mode/result
    mkdir -p "$work" "$result/out"
    if [ -d "$case_dir/files" ]; then cp -R "$case_dir/files/." "$work/"; fi
    (cd "$work" && find . -type f | sort) >"$tmp/$mode/before"
    if [ -f "$case_dir/stdin" ]; then
        cat "$case_dir/stdin" |
            (cd "$work" && "$bin" "${extra[@]}" "${args[@]}" >"$result/stdout" 2>"$result/stderr")
    else
        (cd "$work" && "$bin" "${extra[@]}" "${args[@]}" >"$result/stdout" 2>"$result/stderr" </dev/null)
    fi
    echo $? >"$result/status"
    (cd "$work" && find . -type f | sort) >"$tmp/$mode/after"
    comm -13 "$tmp/$mode/before" "$tmp/$mode/after" | while read -r f; do
        mkdir -p "$result/out/$(dirname "$f")"
        cp "$work/$f" "$result/out/$f"
    done
}

run shortcuts
if [ "$update" = "--update" ]; then
    rm -rf "$case_dir/expect"
    mkdir -p "$case_dir/expect"
    cp -R "$tmp/shortcuts/result/." "$case_dir/expect/"
    [ -s "$case_dir/expect/stdout" ] || rm -f "$case_dir/expect/stdout"
    [ -s "$case_dir/expect/stderr" ] || rm -f "$case_dir/expect/stderr"
    [ "$(cat "$case_dir/expect/status")" = 0 ] && rm -f "$case_dir/expect/status"
    rmdir "$case_dir/expect/out" 2>/dev/null
    echo "updated $case_dir"
    exit 0
fi
run plain

expect=$case_dir/expect
fail=0
check() {   # name expected-file actual-file
    if ! diff -u --label "expected $1" --label "actual $1" "$2" "$3"; then fail=1; fi
}
for mode in shortcuts plain; do
    result=$tmp/$mode/result
    if [ -f "$expect/status" ]; then check "$mode status" "$expect/status" "$result/status"
    else check "$mode status" <(echo 0) "$result/status"; fi
    for stream in stdout stderr; do
        if [ -f "$expect/$stream" ]; then check "$mode $stream" "$expect/$stream" "$result/$stream"
        else check "$mode $stream" /dev/null "$result/$stream"; fi
    done
    (cd "$result/out" && find . -type f | sort) >"$tmp/got_files"
    if [ -d "$expect/out" ]; then (cd "$expect/out" && find . -type f | sort) >"$tmp/want_files"
    else : >"$tmp/want_files"; fi
    check "$mode files left behind" "$tmp/want_files" "$tmp/got_files"
    while read -r f; do
        [ -f "$result/out/$f" ] && check "$mode $f" "$expect/out/$f" "$result/out/$f"
    done <"$tmp/want_files"
done

if [ $fail -ne 0 ]; then echo "FAILED: $(basename "$case_dir")"; exit 1; fi
exit 0
