// The operand parser: classifies one instruction operand into its addressing mode and
// evaluates any expression in it. Registers are known by their letters when no identifier
// character follows, so there is no register table.
#include "target.hpp"

#include "../util/diagnostics.hpp"
#include "../util/files.hpp"
#include "../util/source.hpp"
#include "../expr/expr.hpp"
#include "../util/ascii.hpp"

namespace {


// "reg[" must be written without blanks; the cursor stands after the "r". Each character is
// looked at only when the one before it matched, so the test never reads past the text's end.
bool at_register_space_prefix(assembler_state& st) {
    const char* p = st.cursor;
    return lower_ascii(static_cast<unsigned char>(p[0])) == 'e' &&
           lower_ascii(static_cast<unsigned char>(p[1])) == 'g' && p[2] == '[';
}

// After "[X": the offset, if any. A "-" is left for the evaluator, which reads it as the
// unary minus of the offset.
void read_index_offset(assembler_state& st, expr_value* rec) {
    int c = skip_blanks(st);
    if (c == ']') {
        unget_char(st, c);
    } else if (c == '+') {
        eval_expr(st, rec, 0);
    } else if (c == '-') {
        unget_char(st, c);
        eval_expr(st, rec, 0);
    } else {
        asm_error(st, "\"[X\" must be followed by ']', '+', or '-'");
    }
}

// The operand read character by character, for every form and every error.
int parse_operand_general(assembler_state& st, expr_value* rec) {
    int c = skip_blanks(st);
    int lc = lower_ascii(c);
    int n = peek_char(st);

    if (!is_ident_char(n)) {
        if (lc == 'a') return AM_A;
        if (lc == 'x') return AM_X;
        if (lc == 'f') return AM_F;
    }
    if (lc == 's' && lower_ascii(n) == 'p' && !is_ident_char(peek_char2(st))) {
        get_char(st);
        return AM_SP;
    }

    bool register_space = false;
    if (lc == 'r' && at_register_space_prefix(st)) {
        get_char(st);
        get_char(st);
        c = get_char(st);
        register_space = true;
    }

    if (c != '[') {
        unget_char(st, c);
        eval_expr(st, rec, 0);
        return AM_EXPR;
    }

    int mode;
    c = skip_blanks(st);
    n = peek_char(st);
    if (lower_ascii(c) == 'x' && !is_ident_char(n)) {
        mode = register_space ? AM_REG_INDEXED : AM_INDEXED;
        read_index_offset(st, rec);
    } else {
        unget_char(st, c);
        eval_expr(st, rec, 0);
        mode = register_space ? AM_REG : AM_DIRECT;
    }
    if (skip_blanks(st) != ']') asm_error(st, "'[' addressing mode must end with ']'");
    return mode;
}

}  // namespace

// The common forms (a register, [expr], [X], [X+expr], reg[...] and a plain expression) are
// told apart in one scan of the text on a local pointer, and the cursor is only set where the
// general reader would have left it. SP, "[X-" and anything unusual take the general reader
// from the start, so the modes, values and messages stay those of the general reader.
int parse_operand(assembler_state& st, expr_value* rec) {
    const char* p = st.cursor;
    while (*p == ' ' || *p == '\t') ++p;
    const int lc = lower_ascii(static_cast<unsigned char>(*p));
    // p[1] is only looked at after a letter, so never past the terminator.
    const int reg = lc == 'a' ? AM_A : lc == 'x' ? AM_X : lc == 'f' ? AM_F : 0;
    if (reg && !is_ident_char(static_cast<unsigned char>(p[1]))) {
        st.cursor = p + 1;
        return reg;
    }
    const char* q = p;
    bool register_space = false;
    if (lc == 'r' && lower_ascii(static_cast<unsigned char>(p[1])) == 'e' &&
        lower_ascii(static_cast<unsigned char>(p[2])) == 'g' && p[3] == '[') {
        q = p + 3;
        register_space = true;
    }
    if (*q != '[') {
        if (lc == 's' || *p == '\r') return parse_operand_general(st, rec);
        st.cursor = p;
        eval_expr(st, rec, 0);
        return AM_EXPR;
    }
    const char* r = q + 1;
    while (*r == ' ' || *r == '\t') ++r;
    int mode;
    if (lower_ascii(static_cast<unsigned char>(*r)) == 'x' && !is_ident_char(static_cast<unsigned char>(r[1]))) {
        const char* t = r + 1;
        while (*t == ' ' || *t == '\t') ++t;
        if (*t == ']') {
            st.cursor = t;
        } else if (*t == '+') {
            st.cursor = t + 1;
            eval_expr(st, rec, 0);
        } else {
            return parse_operand_general(st, rec);
        }
        mode = register_space ? AM_REG_INDEXED : AM_INDEXED;
    } else {
        if (*r == '\r') return parse_operand_general(st, rec);
        st.cursor = r;
        eval_expr(st, rec, 0);
        mode = register_space ? AM_REG : AM_DIRECT;
    }
    if (skip_blanks(st) != ']') asm_error(st, "'[' addressing mode must end with ']'");
    return mode;
}
