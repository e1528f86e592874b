// Statements and directives: the statement processor, areas and the location counter,
// area, data and storage directives, conditional assembly, sections and literals.
#pragma once

#include <cstddef>
#include <cstdint>
#include "../symbols/symbols.hpp"
#include "../util/run_state.hpp"


// The directive and area-attribute rows, in table order, ending with a row without a name.
extern const builtin_row directive_rows[];

// ---- statement processor ----
void process_statement(assembler_state& st);
// The kinds of label: a temporary label (.1:), a label, one written with two colons (global).
enum { LABEL_TEMPORARY = 1, LABEL_PLAIN = 2, LABEL_GLOBAL = 3 };
void define_label(assembler_state& st, symbol* sym, int kind);
void check_label_address(assembler_state& st, const char* name, area_record* area, uint32_t value);
void assign_equ(assembler_state& st, symbol* sym, const expr_value* value);

// ---- areas ----
void switch_area(assembler_state& st, area_record* area);

// ---- area directives ----
void area_directive(assembler_state& st, const char* word, int code);  // .area, .text, .data; word as written
// The area made current by an area directive, with what that does in an include file.
void select_area(assembler_state& st, area_record* area);
void org_directive(assembler_state& st);
void even_directive(assembler_state& st);
void odd_directive(assembler_state& st);

// ---- data and storage ----
void check_data_allowed(assembler_state& st, bool initialising);
void warn_data_in_text(assembler_state& st);
bool is_valid_float(const char* text);
void data_directive(assembler_state& st, const builtin_row* row);   // every data and storage code

// ---- conditional assembly ----
void if_directive(assembler_state& st);
// .ifdef NAME (negate false) and .ifndef NAME: a level taken when NAME is (is not) a symbol
// defined before the line, a text define or a macro, as pass 0 finds it at that line.
void ifdef_directive(assembler_state& st, bool negate);
void else_directive(assembler_state& st);
void endif_directive(assembler_state& st);

// ---- sections and literals ----
void section_directive(assembler_state& st, int code);     // codes 130..133
void section_label_hook(assembler_state& st, symbol* label);

// ---- include files ----
// The .include directive, cursor after the directive word.
void include_directive(assembler_state& st);
// What the end of an include file does to the include state: the area selected in it given
// back, the count lowered.
void include_file_ended(assembler_state& st);

// The end of an include file, after the including file's line and name are back (the run's hook).
void end_of_include(assembler_state& st);
