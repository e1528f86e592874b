; blink.s: steps an LED port through a table of patterns on every 250th timer tick.
        .module blink

PORT0:      equ 0x00
PORT0_DIR:  equ 0x01
TIMER_CTL:  equ 0x10
TICKS:      equ 250

        .export main, patterns

; Reset and timer vectors sit at fixed addresses.
        .area vectors (abs)
        .org 0
        ljmp main
        .org 0x1C
        ljmp timer_isr

        .text
main::
        mov A, 0xFF
        mov reg[PORT0_DIR], A
        mov X, 0
        call init_timer
loop:
        mov A, [tick]
        cmp A, TICKS
        jc loop
        mov [tick], 0
        xcall next_pattern
        xcall delay_ms          ; lives in another module: always the long form
        xjmp loop

init_timer:
        or reg[TIMER_CTL], 0x04
        or F, 0x01              ; global interrupts on
        ret

next_pattern:
        inc [index]
        mov A, [index]
        and A, 7
        index patterns
        mov reg[PORT0], A
        ret

timer_isr:
        push A
        inc [tick]
        pop A
        reti

        .area lit
patterns::  .byte 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF
banner:     .asciz "blink v1"
wide:       dsu "ok"
scale:      .word 1000, 2000, patterns
swapped:    dwl 0x1234
limits:     .long 0x00010000
gain:       .df 1.5, -0.25
hi_lo:      .byte >patterns, <patterns

        .area bss (ram)
tick:       .blkb 1
index:      .blkb 1
