// STUB
#include "output.hpp"
void debug_directive(int) {}
void debug_implicit_file(const char*) {}
void debug_implicit_line(int) {}
void write_area_debug(area_record*) {}
