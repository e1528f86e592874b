; led.s: switches the LED. LED_ON is the pin's mask, led_on the routine: names that differ
; only in case, kept apart because no -c is given.
        .module led
        .include "board.inc"

        .export led_on, led_off

LED_ON:         equ LED_MASK

        .text
led_on::
        or reg[LED_PORT], LED_ON
        ret
led_off::
        and reg[LED_PORT], ~LED_ON
        ret
