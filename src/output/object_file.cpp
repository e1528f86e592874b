// STUB
#include "output.hpp"
void write_object_header() {}
void write_symbol_line(const symbol*) {}
