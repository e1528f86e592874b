; The directives added to the language, as they are listed: .ifdef and .ifndef decided where
; pass 0 meets them, .warning from the last pass, .rept blocks read in place (nested, and in a
; macro), a zero count.
        .area code
        .ifdef LATER            ; defined further down: not taken in any pass
        nop
        .endif
BOARD:  equ 2
        .ifndef BOARD
        .error "no board"
        .else
        .warning "board 2"
        .endif
table:  .rept BOARD
        .rept 2
        inc A
        .endr
        dec A
        .endr
        .macro pad(n)
        .rept @n
        nop
        .endr
        endm
        pad 3
        .rept 0
        bad
        .endr
LATER:  mov A, table
