; ramp.s: moves the PWM duty cycle one step along a table on every call.
        .module ramp
        .include BOARD
        .include "macros.inc"

        .export ramp_step

        .text
ramp_step::
        inc [step]
        mov A, [step]
        and A, RAMP_STEPS - 1
        mov [step], A
        index ramp_table
        mov [duty], A                   ; duty lives in pwm.s
        ret

        .literal
ramp_table:
        .byte 0x10, 0x30, 0x60, 0xA0, 0xD0, 0xF0, 0xD0, 0x60
        .endliteral

        .area bss (ram)
step:   .blkb 1
