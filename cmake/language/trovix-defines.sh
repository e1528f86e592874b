# Runs trovix (the first argument) with the rest of the arguments, each --cmake-define=NAME=VALUE
# made -DNAME:VALUE and each --cmake-define=NAME made -DNAME:1. The CMake rules of the language
# ASM_TAVIK once handed compile definitions over this way; they now give trovix's --define, and
# this stays for rules a project wrote against it. Plain POSIX sh, without a process of its own
# beyond trovix.
n=$#
while [ "$n" -gt 0 ]; do
    arg=$1
    shift
    n=$((n - 1))
    case $arg in
    --cmake-define=*=*)
        def=${arg#--cmake-define=}
        arg="-D${def%%=*}:${def#*=}" ;;
    --cmake-define=*)
        arg="-D${arg#--cmake-define=}:1" ;;
    esac
    set -- "$@" "$arg"
done
exec "$@"
