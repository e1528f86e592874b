// STUB: replaced by the symbol table.
#include "symbols.hpp"
unsigned name_hash(const char*, unsigned) { return 0; }
const char* lower_name(const char* n) { return n; }
void load_builtins() {}
builtin_row* builtin_find(const char*) { return nullptr; }
symbol* symbol_enter(const char*, int) { return nullptr; }
symbol* symbol_find(const char*) { return nullptr; }
symbol* symbol_resolve(const char*, int) { return nullptr; }
area_record* area_find(const char*) { return nullptr; }
void close_symbols() {}
int count_header_symbols() { return 0; }
int write_ref_symbols() { return 0; }
int write_area_symbols(int first, area_record*) { return first; }
symbol* new_symbol(const char*) { return nullptr; }
void symbols_reset() {}
