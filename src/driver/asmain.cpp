// STUB
#include "driver.hpp"
assembler_state asm_state;
symbol section_pending_marker;
const char* replace_extension(const char* n, const char*) { return n; }
void add_source_directory(const char*) {}
int trovix_main(int, char**) { return 0; }
void reset_assembler() {}
