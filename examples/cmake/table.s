; table.s: the delay of each step of the blink pattern.
        .module table
        .export patterns

        .area lit
patterns::
        .byte 0x10, 0x30, 0x60, 0xA0, 0xD0, 0xF0, 0xD0, 0x60
