// STUB: replaced by the lexer.
#include "expr.hpp"
int get_char() { return 0; }
void unget_char(int) {}
int peek_char() { return 0; }
int peek_char2() { return 0; }
bool is_ident_char(int c) { return class_of(c) & (CC_IDSTART | CC_DIGIT); }
int skip_blanks() { return 0; }
bool end_of_statement(int, int) { return true; }
bool more_on_line() { return false; }
int next_significant() { return 0; }
char* read_identifier(char* buf, int) { buf[0] = 0; return buf; }
bool read_number(int, uint32_t*) { return false; }
int digit_value(int, int) { return -1; }
int read_char_escaped(int) { return -1; }
char* read_word(bool) { static char b[1] = {0}; return b; }
void read_field(char* buf, int) { buf[0] = 0; }
bool match_keyword(const char*) { return false; }
