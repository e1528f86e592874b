# bash completion of trovix's options: the option words, the values of --message-format,
# --warn and --no-warn, folders after -I, and files elsewhere (sources, response files, the
# names of outputs).
_trovix() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=
    [ "$COMP_CWORD" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD-1]}
    local options="-c -D -g -I -n -o --listing --no-listing --defsym --define --deps --deps-target
        --message-format --message-format=gnu --message-format=trovix --warn --warn= --no-warn
        --no-warn= --fatal-warnings --debug-prefix-map --help --version --plain-passes --"
    local warnings="range undefined all"
    COMPREPLY=()
    # With '=' among the characters that break words (bash's default), "--warn=ra" comes as
    # the words --warn, = and ra: the value of the option two words back.
    local valued=
    if [ "$cur" = "=" ]; then valued=$prev cur=; fi
    if [ "$prev" = "=" ] && [ "$COMP_CWORD" -gt 1 ]; then valued=${COMP_WORDS[COMP_CWORD-2]}; fi
    case $valued in
    --message-format) COMPREPLY=($(compgen -W "gnu trovix" -- "$cur")); return ;;
    --warn) COMPREPLY=($(compgen -W "$warnings" -- "$cur")); return ;;
    --no-warn) COMPREPLY=($(compgen -W "text-data $warnings" -- "$cur")); return ;;
    --listing|--deps) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    ?*) return ;;
    esac
    case $cur in
    --message-format=*) COMPREPLY=($(compgen -P --message-format= -W "gnu trovix" -- "${cur#*=}")); return ;;
    --warn=*) COMPREPLY=($(compgen -P --warn= -W "$warnings" -- "${cur#*=}")); return ;;
    --no-warn=*) COMPREPLY=($(compgen -P --no-warn= -W "text-data $warnings" -- "${cur#*=}")); return ;;
    esac
    case $prev in
    --message-format) COMPREPLY=($(compgen -W "gnu trovix" -- "$cur")); return ;;
    --warn) COMPREPLY=($(compgen -W "$warnings" -- "$cur")); return ;;
    -I) COMPREPLY=($(compgen -d -- "$cur")); return ;;
    -o|--listing|--deps) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    -D|--defsym|--define|--deps-target|--debug-prefix-map) return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}
complete -o filenames -F _trovix trovix
