#!/bin/sh
# A stand-in linker: "fake-ld.sh [flags] -o TARGET INPUTS..." writes the inputs one after the
# other into TARGET, with a line naming each.
out=
while [ $# -gt 0 ]; do
    case $1 in
    -o) out=$2; shift 2 ;;
    -*) shift ;;
    *) break ;;
    esac
done
[ -n "$out" ] || { echo "fake-ld: no -o" >&2; exit 1; }
: >"$out.tmp"
for f in "$@"; do echo "== ${f##*/}" >>"$out.tmp"; cat "$f" >>"$out.tmp"; done
mv "$out.tmp" "$out"
