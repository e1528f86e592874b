// What the lookup accelerators offer the symbol tables (symbol_index.cpp); nothing outside
// this folder uses them.
#pragma once

#include "symbols.hpp"

// From symbol_table.cpp: names compared over their first 128 characters, folded or not; a
// record made, kept in the order of making.
bool names_equal(const char* a, const char* b, bool fold);
void keep_record(assembler_state& st, symbol* sym);

// The newest record whose name equals this one (exactly, or ignoring case under -c).
symbol* index_find(assembler_state& st, const char* name);
// A new record of the name, entered as the newest of its name.
symbol* index_new_record(assembler_state& st, const char* name);
void builtin_index_insert(assembler_state& st, builtin_row* row);
// The built-in row of a name from the chains of the table itself, for when the index cannot
// answer (a row too long to pack made it incomplete); builtin_find asks the index first.
builtin_row* builtin_table_find(assembler_state& st, const char* name);
void symbol_index_reset(assembler_state& st);
