#!/usr/bin/env bash
# The bash completion of trovix's options, as bash's completion would ask it: after each
# partial word, the words offered.
#   completion.sh COMPLETION_FILE
set -u
# shellcheck disable=SC1090
source "$1"
complete -p trovix >/dev/null || { echo "FAIL: no completion registered for trovix"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" && mkdir inc && touch prog.s other.s
fail=0
# check EXPECTED WORDS...: the words of a command line, the last one being completed.
check() {
    local want=$1
    shift
    COMP_WORDS=(trovix "$@")
    COMP_CWORD=$#
    _trovix
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
    got=${got% }
    if [ "$got" != "$want" ]; then
        echo "FAIL: trovix $*: offered [$got], expected [$want]"
        fail=1
    fi
}
check "--no-warn --no-warn=" --no-w
check "--define --defsym" --def
check "--message-format=gnu" --message-format=g
# As bash splits them (an '=' breaks words), and as one word.
check "text-data" --no-warn = te
check "all range text-data undefined" --no-warn =
check "range" --warn = r
check "gnu" --message-format = g
check "--no-warn=text-data" --no-warn=te
check "--warn=range" --warn=r
check "gnu trovix" --message-format ""
check "inc" -I ""
check "inc other.s prog.s" -g ""
check "" -D ""
[ $fail = 0 ] && echo "completion: ok"
exit $fail
