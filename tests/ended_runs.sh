#!/usr/bin/env bash
# Runs of the assembler ended from outside, at many points, and what they leave: every output
# (object, listing, dependency file) must then be the old file untouched, the new complete file,
# or absent, and no other file may change.
#   ended_runs.sh TROVIX [SANITIZED]
# Signals are sent at chosen system calls through strace's fault injection (every signal at
# the first, a middle and the last write, at each file opened, closed and renamed) and after
# measured delays; also racing runs that write one object, the file size limit, a memory
# limit (not under the sanitizers, which reserve more address space than any limit leaves),
# links at the output names, closed standard descriptors and a pipe whose reader goes away.
set -u
bin=$1
sanitized=${2:-0}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ulimit -c 0   # SIGQUIT dumps no core into the folders
# The leak checker of the sanitizer build cannot run under strace; the rest of the suite has it.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
fail=0
bad() { echo "FAIL: $*"; fail=1; }

# The sources: the main one includes a header (so that a dependency file has a rule to write)
# and is large enough that its object and listing take several writes.
src=$tmp/src
mkdir -p "$src"
printf 'N: equ 7\n' >"$src/defs.inc"
{
    printf '\t.include "defs.inc"\n\t.area code\n'
    seq 1 6000 | awk '{ printf "L%d:\tmov A, %d\n\tadd A, N\n\t.word L%d\n", $1, $1 % 256, $1 }'
} >"$src/p.s"
printf '\t.area code\n\tnop\n\tbad\n' >"$src/e.s"

# The complete outputs of a run that nothing ends.
ref=$tmp/ref
mkdir -p "$ref"
cp "$src"/* "$ref/"
(cd "$ref" && "$bin" --deps p.d p.s) || { echo "FAIL: the reference run"; exit 1; }

# fresh DIR [same]: a folder with the sources and an earlier run's outputs, of another version
# of the source (or, with "same", of this one: a rebuild that writes the same outputs again).
old_outputs=other
fresh() {
    rm -rf "$1"
    mkdir -p "$1"
    cp "$src"/* "$1/"
    if [ "$old_outputs" = same ]; then
        cp "$ref/p.o" "$ref/p.lis" "$ref/p.d" "$1/"
        return
    fi
    printf 'old object\n' >"$1/p.o"
    printf 'old listing\n' >"$1/p.lis"
    printf 'old rule\n' >"$1/p.d"
}

# quiet COMMAND...: runs it in a shell of its own, which ends normally with the status 128 + N
# when the command is killed by signal N, so that this script reports no "Killed" line.
quiet() { ("$@"; exit $?) 2>/dev/null; }

# check DIR WHAT [KILLED]: each output old, new or absent; only the expected files there (a run
# killed by SIGKILL may leave its new files, named .NAME.XXXXXX.tmp).
check() {
    local dir=$1 what=$2 killed=${3:-}
    local f
    for f in p.o p.lis p.d; do
        [ -e "$dir/$f" ] || continue
        if ! cmp -s "$dir/$f" "$ref/$f" && ! { case $f in
                p.o) printf 'old object\n';; p.lis) printf 'old listing\n';; p.d) printf 'old rule\n';;
                esac | cmp -s - "$dir/$f"; }; then
            bad "$what: $f is neither the old nor the new file"
        fi
    done
    local left
    left=$(cd "$dir" && ls -A | grep -vxE 'p\.s|e\.s|defs\.inc|p\.o|p\.lis|p\.d|err')
    if [ -n "$killed" ]; then left=$(printf '%s\n' "$left" | grep -vE '^\.p\.(o|lis|d)\.[A-Za-z0-9]{6}\.tmp$'); fi
    [ -z "$left" ] || bad "$what: left behind: $left"
    cmp -s "$dir/p.s" "$src/p.s" && cmp -s "$dir/defs.inc" "$src/defs.inc" ||
        bad "$what: an input changed"
}

status_of_signal() { echo $((128 + $(kill -l "$1"))); }

# ---- signals at chosen system calls ----
# traced DIR CALL INJECTION: a run with one fault or signal injected into CALL; its standard
# error goes to DIR/err.
traced() {
    (cd "$1" && exec strace -f -qq -o /dev/null -e trace="$2" -e inject="$2:$3" \
        "$bin" --deps p.d p.s) 2>"$1/err"
}
if command -v strace >/dev/null; then
    for old_outputs in other same; do
        # How many of each call a whole run makes, so that each one can be chosen.
        count=$tmp/count
        fresh "$count"
        (cd "$count" && strace -f -qq -o "$tmp/calls" -e trace=write,openat,close,rename \
            "$bin" --deps p.d p.s) || bad "the traced run failed"
        calls() { grep -cE "^[0-9]+ +$1\\(" "$tmp/calls"; }
        writes=$(calls write)
        points=()
        # (A rebuild of the same outputs writes nothing.)
        [ "$writes" -gt 0 ] && for n in 1 $(( (writes + 1) / 2 )) "$writes"; do points+=("write:$n"); done
        for call in openat close rename; do
            for n in $(seq 1 "$(calls "$call")"); do points+=("$call:$n"); done
        done
        want_renames=3
        [ "$old_outputs" = same ] && want_renames=0   # every output kept
        [ "$(calls rename)" -eq "$want_renames" ] ||
            bad "$old_outputs outputs: $(calls rename) renames, not $want_renames"
        for sig in INT TERM HUP QUIT KILL; do
            for point in "${points[@]}"; do
                call=${point%:*} n=${point#*:}
                dir=$tmp/sig
                fresh "$dir"
                quiet traced "$dir" "$call" "signal=SIG$sig:when=$n"
                got=$?
                killed=
                [ "$sig" = KILL ] && killed=1
                # A signal held back while an output is renamed arrives right after: the run
                # may have succeeded by then, and still ends by the signal, as it must.
                what="SIG$sig at $point, $old_outputs outputs before"
                [ "$got" = "$(status_of_signal "$sig")" ] || bad "$what: status $got"
                check "$dir" "$what" "$killed"
            done
        done
        [ "$old_outputs" = other ] && cp "$tmp/calls" "$tmp/calls-other" && writes_other=$writes
    done
    old_outputs=other
    writes=$writes_other

    # A write, a close or a rename that fails: status 1, the message, no output left. The
    # close is the one of the new object file.
    close_of_object=$(awk '/ openat\(.*"\.p\.o\..*\.tmp"/ { split($0, a, "= "); fd = a[2] + 0 }
                           / close\(/ { n++; if (fd != "" && $0 ~ "close\\(" fd "\\)") { print n; exit } }' \
                      "$tmp/calls-other")
    for fault in "write:ENOSPC:1:No space left on device" "write:EFBIG:$writes:File too large" \
                 "close:EIO:$close_of_object:Input/output error" "rename:EIO:1:Input/output error" \
                 "rename:EACCES:2:Permission denied" "rename:EXDEV:3:Invalid cross-device link"; do
        IFS=: read -r call err n cause <<<"$fault"
        dir=$tmp/fault
        fresh "$dir"
        traced "$dir" "$call" "error=$err:when=$n"
        got=$?
        what="$err at $call $n"
        [ "$got" = 1 ] || bad "$what: status $got"
        grep -qE "^!E p\\.s\\(0\\): cannot write (output|dependency) file p\\.(o|lis|d): $cause\$" "$dir/err" ||
            bad "$what: message $(cat "$dir/err")"
        [ -e "$dir/p.o" ] && bad "$what: an object is left"
        check "$dir" "$what"
    done
else
    echo "strace is not installed: the runs ended at chosen system calls are left out"
fi

# ---- signals after measured delays ----
start=$EPOCHREALTIME
(cd "$ref" && "$bin" p.s) || bad "timing run"
end=$EPOCHREALTIME
took=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
for sig in TERM INT KILL; do
    for k in 0 1 2 3 4 5 6 7; do
        dir=$tmp/delay
        fresh "$dir"
        delay=$(awk -v t="$took" -v k="$k" 'BEGIN { printf "%.4f", t * k / 7 }')
        {
            (cd "$dir" && exec "$bin" --deps p.d p.s 2>err) &
            pid=$!
            sleep "$delay"
            kill -s "$sig" "$pid"
            wait "$pid"
            got=$?
        } 2>/dev/null   # no "Killed" line of the shell
        [ "$got" = 0 ] || [ "$got" = "$(status_of_signal "$sig")" ] || bad "SIG$sig after $delay s: status $got"
        killed=
        [ "$sig" = KILL ] && killed=1
        check "$dir" "SIG$sig after $delay s" "$killed"
    done
done

# ---- two runs writing one object at once ----
race=$tmp/race
mkdir -p "$race"
cp "$src"/* "$race/"
sed 's/mov A, /mov X, /' "$src/p.s" >"$race/q.s"
(cd "$race" && "$bin" -o qref.o q.s && "$bin" -o pref.o p.s) || bad "race reference runs"
for try in $(seq 1 10); do
    (cd "$race" && "$bin" -o same.o p.s) & a=$!
    (cd "$race" && "$bin" -o same.o q.s) & b=$!
    wait "$a" || bad "race $try: first run failed"
    wait "$b" || bad "race $try: second run failed"
    cmp -s "$race/same.o" "$race/pref.o" || cmp -s "$race/same.o" "$race/qref.o" ||
        bad "race $try: the object is a mix"
    cmp -s "$race/same.lis" "$race/pref.lis" || cmp -s "$race/same.lis" "$race/qref.lis" ||
        bad "race $try: the listing is a mix"
done
leftover=$(cd "$race" && ls -A | grep '\.tmp$')
[ -z "$leftover" ] || bad "race: left behind: $leftover"

# ---- the file size limit ----
dir=$tmp/fsize
fresh "$dir"
(cd "$dir" && ulimit -f 64 && exec "$bin" --deps p.d p.s) 2>"$dir/err"
got=$?
[ "$got" = 1 ] || bad "file size limit: status $got"
grep -qx '!E p.s(0): cannot write output file p.lis: File too large' "$dir/err" ||
    bad "file size limit: message $(cat "$dir/err")"
[ -e "$dir/p.o" ] || [ -e "$dir/p.lis" ] || [ -e "$dir/p.d" ] && bad "file size limit: an output is left"
check "$dir" "file size limit"

# ---- a memory limit ----
if [ "$sanitized" != 1 ]; then
    dir=$tmp/memory
    fresh "$dir"
    seq 1 400000 | awk '{ printf "L%d:\tnop\n", $1 }' >"$dir/p.s"
    cp "$dir/p.s" "$tmp/labels.s"
    for form in trovix gnu; do
        (cd "$dir" && ulimit -v 24000 && exec "$bin" --message-format="$form" --deps p.d p.s) 2>"$dir/err"
        got=$?
        [ "$got" = 1 ] || bad "memory limit ($form): status $got"
        case $form in
        trovix) want="$bin: out of memory" ;;
        gnu) want="trovix: error: out of memory" ;;
        esac
        grep -qxF "$want" "$dir/err" || bad "memory limit ($form): message $(cat "$dir/err")"
        [ -e "$dir/p.o" ] || [ -e "$dir/p.lis" ] || [ -e "$dir/p.d" ] && bad "memory limit: an output is left"
        leftover=$(cd "$dir" && ls -A | grep '\.tmp$')
        [ -z "$leftover" ] || bad "memory limit: left behind: $leftover"
    done
fi

# ---- links at the output names ----
links=$tmp/links
for kind in symbolic hard dangling; do
    for run in failed succeeded; do
        rm -rf "$links"
        mkdir -p "$links/work" "$links/other"
        cp "$src"/* "$links/work/"
        printf 'notes\n' >"$links/other/notes.txt"
        source=p.s
        [ "$run" = failed ] && source=e.s
        case $kind in
        symbolic) ln -s ../other/notes.txt "$links/work/${source%.s}.o" ;;
        hard) ln "$links/other/notes.txt" "$links/work/${source%.s}.o" ;;
        dangling) ln -s ../other/none/x.o "$links/work/${source%.s}.o" ;;
        esac
        (cd "$links/work" && "$bin" "$source") 2>/dev/null
        got=$?
        what="$kind link, $run run"
        [ "$(cat "$links/other/notes.txt")" = notes ] || bad "$what: the linked file changed"
        [ -e "$links/other/none" ] && bad "$what: the dangling link's folder was made"
        if [ "$run" = failed ]; then
            [ "$got" = 1 ] || bad "$what: status $got"
            [ -e "$links/work/e.o" ] || [ -L "$links/work/e.o" ] && bad "$what: e.o is left"
        else
            [ "$got" = 0 ] || bad "$what: status $got"
            [ -f "$links/work/p.o" ] && [ ! -L "$links/work/p.o" ] &&
                cmp -s "$links/work/p.o" "$ref/p.o" || bad "$what: p.o is not the new object"
        fi
    done
done

# ---- closed standard descriptors ----
std=$tmp/std
mkdir -p "$std"
printf '\t.area code\n\t.byte 300\n\tnop\n' >"$std/w.s"
(cd "$std" && "$bin" -o want.o --listing want.lis w.s) 2>/dev/null || bad "warning reference run"
for closed in '<&-' '2>&-' '>&- 2>&-' '<&- >&- 2>&-'; do
    rm -f "$std/w.o" "$std/w.lis"
    (cd "$std" && eval "\"\$bin\" --warn=range w.s 2>/dev/null $closed")
    got=$?
    [ "$got" = 0 ] || bad "closed $closed: status $got"
    cmp -s "$std/w.o" "$std/want.o" || bad "closed $closed: the object holds other text"
    cmp -s "$std/w.lis" "$std/want.lis" || bad "closed $closed: the listing holds other text"
done

# ---- a pipe whose reader goes away (SIGPIPE) ----
pipe=$tmp/pipe
mkdir -p "$pipe"
cp "$src"/* "$pipe/"
mkfifo "$pipe/f.o"
(head -c 1 "$pipe/f.o" >/dev/null) &
(cd "$pipe" && "$bin" -o f.o p.s) 2>"$pipe/err"
got=$?
wait
[ "$got" = 1 ] || bad "pipe without a reader: status $got"
grep -qx '!E p.s(0): cannot write output file f.o: Broken pipe' "$pipe/err" ||
    bad "pipe without a reader: message $(cat "$pipe/err")"

if [ $fail -ne 0 ]; then exit 1; fi
echo "every ended run left old, new or no outputs"
exit 0
