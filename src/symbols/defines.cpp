// STUB: replaced by text defines.
#include "symbols.hpp"
void define_statement() {}
bool define_expand(char*, std::size_t) { return false; }
void defines_reset() {}
