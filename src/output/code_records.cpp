// STUB
#include "output.hpp"
// Accepts the emit and record calls without storing anything, so the line's code count is 0
// whatever was emitted.
void emit_byte(uint32_t) {}
void emit_word(uint32_t) {}
void emit_long(uint32_t) {}
void emit_reloc_byte(const expr_value*, uint8_t) {}
void emit_reloc_word(const expr_value*, uint8_t) {}
void emit_reloc_addend(uint32_t) {}
void reserve_record(int, int) {}
void write_record() {}
void break_record() {}
void clear_line_code() {}
int line_code_count() { return 0; }
// Static storage keeps the pointer valid and non-null after the return, though the count is 0.
const uint8_t* line_code_bytes() { static uint8_t b[1]; return b; }
void output_reset() {}
