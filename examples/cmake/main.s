; main.s: sets the LED pin up, then blinks through the pattern table with a delay between steps.
        .module main
        .include BOARD                  ; BOARD=board.inc from the CMake project

        .export main

        .area vectors (abs)
        .org 0
        ljmp main

        .text
main::
        mov A, LED_MASK
        mov reg[LED_DIR], A             ; LED_DIR=PORT1_DIR from the CMake project
        or reg[TICK_CTL], 0x04
loop:
        xcall led_on
        mov A, [step]
        index patterns                  ; in table.s
        xcall delay
        xcall led_off
        mov A, [step]
        index patterns
        xcall delay
        inc [step]
        and [step], 7
        xjmp loop

        .area bss (ram)
step:   .blkb 1
