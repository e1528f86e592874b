// What the last pass finds in the sources, for a caller that shows it (an editor): the names
// defined and read with their lines, the includes, and what each line assembled to.
//
// Nothing is kept unless the caller asked (run_controls::facts); every call here is then one
// test, made only by statements the last pass reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "run_state.hpp"

struct facts_state;

inline bool facts_wanted(const assembler_state& st) { return __builtin_expect(st.facts_now, 0); }

// The record of a name: a symbol (a label, an equ, an external), a macro, a define, an area.
enum class fact_kind { symbol, macro, define, area };

// A definition met at the line being read. `what` for a symbol: its kind as the caller knows
// it (label, temporary, macro-local, constant).
void note_definition(assembler_state& st, const void* record, trovix::symbol_fact::kind what,
                     const char* name);
// A macro defined at this line: its parameters and first body lines.
void note_macro(assembler_state& st, const void* record, const char* name,
                const struct text_item* formals, const struct text_item* body);
void note_define(assembler_state& st, const void* record, const char* name, const char* text);
// A name read at the line being read, as written; found: the record it named (a symbol
// record of any kind: an undefined one is an external).
void note_use(assembler_state& st, const void* record, trovix::symbol_fact::kind what,
              const char* written, std::size_t length);
// A symbol record read as an operand (null: nothing to note); its kind from the record.
void note_symbol_use(assembler_state& st, const symbol* sym, const char* written, std::size_t length);
// An include line, before its file is entered; then the file it opened.
void note_include(assembler_state& st, const char* written);
void note_include_opened(assembler_state& st, const char* path);
// The endm of the macro note_macro noted last.
void note_macro_end(assembler_state& st);
// How the line's xcall or xjmp chose its form.
void note_branch_form(assembler_state& st, bool long_form, bool other_area, int32_t distance);
// A .section or .literal opened at this line, the label that names it, its end directive.
void note_stretch_opened(assembler_state& st, bool literal);
void note_stretch_named(assembler_state& st, bool literal, const char* name);
void note_stretch_ended(assembler_state& st, bool literal);
// The line as it was assembled (after each line of the last pass).
void note_line(assembler_state& st);
// After the last pass: the values, areas and exports the symbols ended with.
void facts_finish(assembler_state& st, bool complete);

// The state of one capture, made by the caller for the run.
struct facts_state {
    explicit facts_state(trovix::run_facts& out);
    ~facts_state();
    facts_state(const facts_state&) = delete;
    facts_state& operator=(const facts_state&) = delete;
    struct impl;
    std::unique_ptr<impl> p;
};
