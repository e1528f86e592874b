// STUB: replaced by temporary labels and expansion scopes.
#include "symbols.hpp"
symbol* temp_label_resolve(symbol*, const char*, bool) { return nullptr; }
symbol* local_define(const char*) { return nullptr; }
symbol* local_find(const char*) { return nullptr; }
symbol* outer_temp_find(const char*) { return nullptr; }
void scopes_begin_pass(int) {}
expansion_scope* scope_open(macro_def*, text_item*) { return nullptr; }
void scope_close() {}
bool in_expansion() { return false; }
const char* expansion_macro_name() { return "root"; }
int expansion_line_no() { return 0; }
