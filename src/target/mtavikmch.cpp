// STUB: replaced by the target tables and encoder.
#include "target.hpp"
const processor_record processor = {"Quenlor Micro Tavik", 1, "trovix"};
const builtin_row mnemonic_rows[] = {{nullptr, nullptr, 0, 0, 0}};
void encode_instruction(const builtin_row*) {}
void target_pass_reset() {}
