; pwm.s: software PWM on one port pin. The pin's duty cycle comes from ramp.s, a module of its
; own; the board description and the macros are include files found through -I include.
        .module pwm
        .include BOARD                  ; a bare name: -DBOARD:board.inc picks the board file
        .include "macros.inc"

        .export main, duty

        .area vectors (abs)
        .org 0
        ljmp main

        .text
main::
        mov A, PWM_MASK
        mov reg[PWM_DIR], A             ; PWM_DIR and PWM_PORT come from -D options
        mov [duty], DUTY_START
loop:
        pin_high PWM_PORT
        spin [duty]
        pin_low PWM_PORT
        mov A, 0xFF
        sub A, [duty]
        spin A
        xcall ramp_step                 ; in ramp.s: an external reference here
        xjmp loop

        .area bss (ram)
duty::  .blkb 1
