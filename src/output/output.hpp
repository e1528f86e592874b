// Output: emission operations and code records, the object file head, the listing,
// and the debug records.
#pragma once

#include <cstdint>
#include "../util/run_state.hpp"

// ---- emission (location counter in every pass; records and listing bytes in pass 3) ----
// In the passes before the last a byte only moves the location counter: kept inline.
void emit_final_byte(assembler_state& st, uint32_t value);
void emit_final_word(assembler_state& st, uint32_t value);
inline void emit_byte(assembler_state& st, uint32_t value) {
    if (st.pass == 3) emit_final_byte(st, value);
    st.dot->value += 1;
}
void emit_bytes(assembler_state& st, const uint8_t* bytes, uint32_t n);   // as n calls of emit_byte
inline void emit_word(assembler_state& st, uint32_t value) {
    if (st.pass == 3) emit_final_word(st, value);
    st.dot->value += 2;
}
void emit_long(assembler_state& st, uint32_t value);
void emit_reloc_byte(assembler_state& st, const expr_value* v, uint8_t flags);
void emit_reloc_word(assembler_state& st, const expr_value* v, uint8_t flags);
void emit_reloc_addend(assembler_state& st, uint32_t value);
void reserve_record(assembler_state& st, int text_bytes, int reloc_bytes);
// Asking for this much room writes out the pending text and relocation lines.
constexpr int FLUSH_RECORD = 1000;
void write_record(assembler_state& st);
void break_record(assembler_state& st);

// ---- line code buffer (the bytes of the current line, for the listing) ----
void clear_line_code(assembler_state& st);
int line_code_count(assembler_state& st);
// The buffer holds the listing's 512 bytes whatever the count, so that the first few may be
// read together.
const uint8_t* line_code_bytes(assembler_state& st);

// ---- object file ----
void write_object_header(assembler_state& st);
void write_symbol_line(assembler_state& st, const symbol* sym);

// ---- listing ----
// Lines are gathered in a buffer; flush_listing writes them out (at the end of the last pass).
void write_listing_line(assembler_state& st);
void flush_listing(assembler_state& st);
void listing_reset(assembler_state& st);

// ---- debug records ----
void debug_directive(assembler_state& st, int code);
void debug_implicit_file(assembler_state& st, const char* name);
// -g: a segment of source begins (an include file starts or ends) in a run of pass 1; the first
// run makes the segment's implicit file record, later runs find it again by its place.
void debug_implicit_segment(assembler_state& st, const char* name);
// The segments are counted afresh in every pass.
void debug_begin_pass(assembler_state& st);
// The source has debug directives, which build their records in pass 2 as it reads them.
bool debug_directives_met(assembler_state& st);
void debug_implicit_line(assembler_state& st, int line);
// -g: the line of the instruction about to be encoded, in a run of pass 1 (or noted for the
// runs that replay pass 0).
void debug_instruction_line(assembler_state& st);
void write_area_debug(assembler_state& st, area_record* area);
// Forgets the directives' current file, function and struct and the -g search cache.
void debug_reset(assembler_state& st);

void output_reset(assembler_state& st);

// The parts of the output units that every line reaches, made with the run.
void make_listing_part(assembler_state& st);
void make_debug_part(assembler_state& st);
