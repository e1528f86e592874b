; macros of an include file
        .macro inner(v)
        mov A, @v
        bad @v
        endm
        .macro outer
        nop
        inner 3
        endm
