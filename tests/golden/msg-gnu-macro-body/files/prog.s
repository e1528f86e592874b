; gnu messages about expanded lines name the body line in the file that defined the macro,
; then each line that invoked a macro around it, innermost first
        .area code
        .include "macros.s"
        outer
        inner 4
