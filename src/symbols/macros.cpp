// STUB: replaced by macros.
#include "symbols.hpp"
void* pool_alloc(std::size_t) { return nullptr; }
macro_def* macro_find(const char*) { return nullptr; }
macro_def* macro_create(const char*) { return nullptr; }
void macro_define(bool) {}
void macro_invoke(macro_def*) {}
bool macro_next_line(char*) { return false; }
void macros_reset() {}
