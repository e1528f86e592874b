// STUB: replaced by the statement processor.
#include "statements.hpp"
const builtin_row directive_rows[] = {{nullptr, nullptr, 0, 0, 0}};
void process_statement() {}
char* parse_statement_head(char*) { return nullptr; }
void define_label(symbol*, int) {}
void check_label_address(const char*, area_record*, uint32_t) {}
void assign_equ(symbol*, const expr_value*) {}
void statements_reset() {}
