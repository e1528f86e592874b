// STUB
#include "statements.hpp"
void check_data_allowed(bool) {}
void warn_data_in_text() {}
bool is_valid_float(const char*) { return false; }
void data_directive(const builtin_row*) {}
