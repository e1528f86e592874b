// STUB
#include "driver.hpp"
#include <cstdlib>
#include <new>
void asm_error(const char*, ...) {}
void asm_fatal(const char*, ...) { throw statement_abort{}; }
void asm_error_at(const char*, int, const char*, ...) {}
void print_diagnostic(const char*, int, const char*, va_list) {}
int expect_comma() { return 1; }
void stop_run(int status) { throw run_stop{status}; }
void* alloc_or_die(std::size_t n) { return std::calloc(1, n ? n : 1); }
void report_internal_error(const char*, const char*, int) { stop_run(1); }
