// The operand parser: classifies one instruction operand into its addressing mode and
// evaluates any expression in it. Registers are known by their letters when no identifier
// character follows, so there is no register table.
#include "target.hpp"

#include "../driver/driver.hpp"
#include "../expr/expr.hpp"

namespace {

int lower(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// "reg[" must be written without blanks; the cursor stands after the "r". Each character is
// looked at only when the one before it matched, so the test never reads past the text's end.
bool at_register_space_prefix() {
    const char* p = asm_state.cursor;
    return lower(static_cast<unsigned char>(p[0])) == 'e' &&
           lower(static_cast<unsigned char>(p[1])) == 'g' && p[2] == '[';
}

// After "[X": the offset, if any. A "-" is left for the evaluator, which reads it as the
// unary minus of the offset.
void read_index_offset(expr_value* rec) {
    int c = skip_blanks();
    if (c == ']') {
        unget_char(c);
    } else if (c == '+') {
        eval_expr(rec, 0);
    } else if (c == '-') {
        unget_char(c);
        eval_expr(rec, 0);
    } else {
        asm_error("\"[X\" must be followed by ']', '+', or '-'");
    }
}

}  // namespace

int parse_operand(expr_value* rec) {
    int c = skip_blanks();
    int lc = lower(c);
    int n = peek_char();

    if (!is_ident_char(n)) {
        if (lc == 'a') return AM_A;
        if (lc == 'x') return AM_X;
        if (lc == 'f') return AM_F;
    }
    if (lc == 's' && lower(n) == 'p' && !is_ident_char(peek_char2())) {
        get_char();
        return AM_SP;
    }

    bool register_space = false;
    if (lc == 'r' && at_register_space_prefix()) {
        get_char();
        get_char();
        c = get_char();
        register_space = true;
    }

    if (c != '[') {
        unget_char(c);
        eval_expr(rec, 0);
        return AM_EXPR;
    }

    int mode;
    c = skip_blanks();
    n = peek_char();
    if (lower(c) == 'x' && !is_ident_char(n)) {
        mode = register_space ? AM_REG_INDEXED : AM_INDEXED;
        read_index_offset(rec);
    } else {
        unget_char(c);
        eval_expr(rec, 0);
        mode = register_space ? AM_REG : AM_DIRECT;
    }
    if (skip_blanks() != ']') asm_error("'[' addressing mode must end with ']'");
    return mode;
}
