// STUB
#include "driver.hpp"
bool read_line() { return false; }
std::FILE* open_file(const char*, bool) { return nullptr; }
void include_directive() {}
void close_include_files() {}
