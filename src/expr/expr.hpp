// The lexer over the shared cursor and the expression evaluator.
#pragma once

#include <array>
#include <cstdint>
#include "../util/run_state.hpp"

// ---- character classes ----
enum {
    CC_IDSTART = 0x01, CC_DIGIT = 0x02, CC_OPER = 0x04, CC_BIN = 0x08,
    CC_OCT = 0x10, CC_DEC = 0x20, CC_HEX = 0x40, CC_CTRL = 0x80,
};

constexpr std::array<uint8_t, 128> make_char_class() {
    std::array<uint8_t, 128> t{};
    for (int c = 0; c < 0x20; ++c)
        if (c != 0x09 && c != 0x0C) t[c] |= CC_CTRL;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] |= CC_IDSTART;
    for (int c = 'a'; c <= 'z'; ++c) t[c] |= CC_IDSTART;
    t['$'] |= CC_IDSTART; t['.'] |= CC_IDSTART; t['_'] |= CC_IDSTART;
    for (int c = '0'; c <= '9'; ++c) t[c] |= CC_DIGIT | CC_DEC | CC_HEX;
    for (int c = '0'; c <= '7'; ++c) t[c] |= CC_OCT;
    t['0'] |= CC_BIN; t['1'] |= CC_BIN;
    for (int c = 'A'; c <= 'F'; ++c) t[c] |= CC_HEX;
    for (int c = 'a'; c <= 'f'; ++c) t[c] |= CC_HEX;
    for (char c : {'%', '&', '*', '+', '-', '/', '<', '>', '^', '|'}) t[static_cast<int>(c)] |= CC_OPER;
    return t;
}
constexpr std::array<uint8_t, 128> char_class = make_char_class();
static_assert(char_class['0'] == 0x7A && char_class['8'] == 0x62 && char_class['a'] == 0x41);
static_assert(char_class['2'] == 0x72 && char_class['\t'] == 0 && char_class['\r'] == CC_CTRL);

// Class byte of any character code; codes 128 to 255 (and negative values) have none.
inline int class_of(int c) { return (c >= 0 && c < 128) ? char_class[c] : 0; }

// The value of every character as a digit of any radix up to 16 (0xFF: none); a character is
// a digit of radix r when its value is below r. Agrees with digit_value for 2, 8, 10 and 16.
constexpr std::array<uint8_t, 256> make_digit_values() {
    std::array<uint8_t, 256> t{};
    for (auto& v : t) v = 0xFF;
    for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<uint8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) t[c] = static_cast<uint8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) t[c] = static_cast<uint8_t>(c - 'A' + 10);
    return t;
}
constexpr std::array<uint8_t, 256> digit_values = make_digit_values();
static_assert(digit_values['7'] == 7 && digit_values['F'] == 15 && digit_values['g'] == 0xFF);

// ---- character operations (no errors) ----
// The characters are returned as 0..255. A carriage return that is the last character of
// the text reads as the end of the text, so CRLF sources read like LF sources. Every unit
// calls them for every character of every pass: inline here.

// The character at p as every operation sees it. p[1] is only looked at when *p is not the
// NUL, so nothing past the terminator is read.
inline int char_at(const char* p) {
    int c = static_cast<unsigned char>(*p);
    if (c == '\r' && p[1] == 0) return 0;
    return c;
}
inline int get_char(assembler_state& st) {
    const char* p = st.cursor;
    int c = char_at(p);
    if (c) st.cursor = p + 1;
    return c;
}
// The end of the text is never pushed back: get_char did not advance over it.
inline void unget_char(assembler_state& st, int c) {
    if (c) --st.cursor;
}
inline int peek_char(assembler_state& st) { return char_at(st.cursor); }
// Callers only ask when the cursor is not at the end; at the end it answers 0 rather than
// read past the terminator.
inline int peek_char2(assembler_state& st) {
    const char* p = st.cursor;
    if (!char_at(p)) return 0;
    return char_at(p + 1);
}
inline bool is_ident_char(int c) { return class_of(c) & (CC_IDSTART | CC_DIGIT); }
inline int skip_blanks(assembler_state& st) {
    const char* p = st.cursor;
    while (*p == ' ' || *p == '\t') ++p;
    int c = char_at(p);
    if (c) ++p;
    st.cursor = p;
    return c;
}
// The CR rule stays here for callers that hand in characters of their own.
inline bool end_of_statement(int c, int next) {
    return c == 0 || c == ';' || (c == '/' && next == '/') || (c == '\r' && next == 0);
}
inline bool more_on_line(assembler_state& st) {
    int c = skip_blanks(st);
    int next = peek_char(st);
    unget_char(st, c);
    return !end_of_statement(c, next);
}
inline int next_significant(assembler_state& st) {
    int c = skip_blanks(st);
    if (end_of_statement(c, peek_char(st))) return 0;
    return c;
}

// ---- reading operations ----
// buf has room for NAME_MAX_LEN + 1; first < 0: skip blanks and require an identifier start.
char* read_identifier(assembler_state& st, char* buf, int first);
// The first word of a line that starts with blanks and a name, read in one scan into buf as
// read_identifier would read it. A statement word: its end, with the cursor on what follows
// the blanks after it. A name followed by ':': null, and when label is given, *label set
// and the cursor after the colon (else nothing read). Any other line: null, nothing read.
char* read_plain_word(assembler_state& st, char* buf, bool* label = nullptr);
bool read_number(assembler_state& st, int c, uint32_t* out);
int digit_value(int c, int radix);
int read_char_escaped(assembler_state& st, int term);
char* read_word(assembler_state& st, bool stop_at_white);     // shared 4096-byte buffer
void read_field(assembler_state& st, char* buf, int limit);   // buf has room for limit + 1
bool match_keyword(assembler_state& st, const char* kw);

// ---- evaluator ----
void eval_expr(assembler_state& st, expr_value* rec, int min_prec);
// An expression that is one plain decimal or 0x number, as eval_expr reads it: its value,
// with the cursor where eval_expr leaves it. False, with the cursor untouched, for any
// other text (which eval_expr then reads).
bool read_plain_literal(assembler_state& st, uint32_t* value);
void eval_term(assembler_state& st, expr_value* rec);
int op_precedence(int c);
void require_absolute(assembler_state& st, expr_value* rec);
uint32_t eval_absolute(assembler_state& st);



// 1 if the next non-blank character is ',', else "comma expected" and 0.
int expect_comma(assembler_state& st);
