// The expression evaluator: precedence climbing over the shared cursor, evaluating while it
// parses, with the relocation arithmetic the object format can carry (one area or one external
// symbol per value; the difference of two addresses in one area is absolute).
#include <cstring>

#include "expr.hpp"
#include "../util/diagnostics.hpp"
#include "../util/files.hpp"
#include "../util/source.hpp"
#include "../util/effects.hpp"
#include "../util/util.hpp"

namespace {

// Binds tighter than every binary operator: the operand of a unary operator is one term.
constexpr int UNARY_PREC = 100;

// The binary operators. The shifts are written doubled but looked up by their first character.
//                      operator  precedence
struct binary_op_row { char op; uint8_t precedence; };
constexpr binary_op_row binary_op_rows[] = {
    {'*', 10}, {'/', 10}, {'%', 10},
    {'+', 7},  {'-', 7},
    {'<', 5},  {'>', 5},
    {'^', 4},
    {'&', 3},
    {'|', 1},
};

constexpr std::array<uint8_t, 128> make_precedence() {
    std::array<uint8_t, 128> t{};
    for (const binary_op_row& row : binary_op_rows) t[static_cast<int>(row.op)] = row.precedence;
    return t;
}
constexpr std::array<uint8_t, 128> precedence_of = make_precedence();

// Every operator character has a row and every row is an operator character, so the loop in
// eval_expr can test the class first and the precedence second.
constexpr bool rows_match_operator_class() {
    for (int c = 0; c < 128; ++c)
        if (((char_class[c] & CC_OPER) != 0) != (precedence_of[c] != 0)) return false;
    return true;
}
static_assert(rows_match_operator_class());
static_assert(precedence_of['^'] > precedence_of['&'] && precedence_of['<'] < precedence_of['+']);
static_assert(precedence_of['*'] < UNARY_PREC);

void clear_base(expr_value* rec) {
    rec->e_flags &= ~static_cast<uint32_t>(E_EXTERN);
    rec->e_base = nullptr;
}

// Two byte selections in one sum cannot be carried to the linker: the error keeps the left
// selection, so the internal check behind it cannot fire on source input.
void merge_reloc_type(assembler_state& st, expr_value* rec, expr_value& re, int check_line) {
    if (rec->reloc_type != 0 && re.reloc_type != 0) {
        asm_error(st, "cannot combine two byte selections");
        re.reloc_type = 0;
    }
    if (!(rec->reloc_type == 0 || re.reloc_type == 0))
        report_internal_error(st, "esp->reloc_type == 0 || re.reloc_type == 0", "..\\asexpr", check_line);
    rec->reloc_type |= re.reloc_type;
}

void add_values(assembler_state& st, expr_value* rec, expr_value& re) {
    if (!rec->e_base) {
        rec->e_base = re.e_base;
        rec->e_flags = (rec->e_flags & ~static_cast<uint32_t>(E_EXTERN)) | (re.e_flags & E_EXTERN);
    } else if (re.e_base) {
        asm_error(st, "cannot add two relocatable items");
    }
    rec->e_value += re.e_value;
    if (re.e_mode == S_USER) rec->e_mode = S_USER;
    merge_reloc_type(st, rec, re, 57);
}

void subtract_values(assembler_state& st, expr_value* rec, expr_value& re) {
    if (re.e_base) {
        bool either_extern = ((rec->e_flags | re.e_flags) & E_EXTERN) != 0;
        if (rec->e_base == re.e_base)
            clear_base(rec);
        else
            asm_error(st, "cannot subtract two relocatable items in different areas");
        if (either_extern) asm_error(st, "cannot perform subtract relocation");
    }
    rec->e_value -= re.e_value;
    if (re.e_mode == S_USER) rec->e_mode = S_USER;
    merge_reloc_type(st, rec, re, 74);
}

// The operators other than + and - work on plain numbers; rec keeps its mode and selection.
void apply_absolute(assembler_state& st, expr_value* rec, expr_value& re, int op) {
    require_absolute(st, rec);
    require_absolute(st, &re);
    uint32_t a = rec->e_value, b = re.e_value;
    switch (op) {
    case '*': a *= b; break;
    case '/':
    case '%':
        // Chosen for a zero divisor: reported, and the result is 0.
        if (b == 0) {
            asm_error(st, "division by zero");
            a = 0;
        } else {
            a = (op == '/') ? a / b : a % b;
        }
        break;
    case '<': a <<= (b & 31); break;
    case '>': a >>= (b & 31); break;
    case '^': a ^= b; break;
    case '&': a &= b; break;
    case '|': a |= b; break;
    default: break;
    }
    rec->e_value = a;
}

// A character constant: counts as a symbol contribution (mode S_USER) but is absolute.
void char_constant(assembler_state& st, expr_value* rec, int quote) {
    note_line_effect(st);   // its value carries the mode of a symbol's
    rec->e_mode = S_USER;
    clear_base(rec);
    uint32_t c1 = static_cast<uint32_t>(read_char_escaped(st, -1));
    if (quote == '"') {
        uint32_t c2 = static_cast<uint32_t>(read_char_escaped(st, -1));
        rec->e_value = processor.high_first ? c1 * 256 + c2 : c1 + c2 * 256;
    } else {
        rec->e_value = c1;
    }
    int c = get_char(st);   // the closing quote is optional
    if (c != quote) unget_char(st, c);
}

// The value of a character as a hex digit; 16 or more for none.
inline uint32_t digit_values_16(char c) { return digit_values[static_cast<unsigned char>(c)]; }

// What may follow a literal of the fast path below: blanks, then a character that closes
// the operand. None of them is an operator or can continue a literal, so the descent would
// stop on them too.
enum : uint8_t { AFTER_BLANK = 1, AFTER_CLOSE = 2 };
constexpr std::array<uint8_t, 256> make_after_term() {
    std::array<uint8_t, 256> t{};
    t[' '] = t['\t'] = AFTER_BLANK;
    for (char c : {'\0', ',', ']', ')', ';'}) t[static_cast<unsigned char>(c)] = AFTER_CLOSE;
    return t;
}
constexpr std::array<uint8_t, 256> after_term = make_after_term();
static_assert(after_term[','] == AFTER_CLOSE && after_term['\r'] == 0 && after_term['/'] == 0);

inline bool closes_simple_term(char c) { return after_term[static_cast<unsigned char>(c)] == AFTER_CLOSE; }
inline bool may_follow_literal(char c) { return after_term[static_cast<unsigned char>(c)] != 0; }

inline const char* skip_blank_run(const char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

// A name that read_number would take as a suffixed hex number ("ah", "deadh").
bool reads_as_suffixed_hex(const char* name, const char* end) {
    if (end - name < 2 || !(class_of(static_cast<unsigned char>(name[0])) & CC_HEX)) return false;
    if (end[-1] != 'h' && end[-1] != 'H') return false;
    for (const char* q = name + 1; q < end - 1; ++q)
        if (!(class_of(static_cast<unsigned char>(*q)) & CC_HEX)) return false;
    return true;
}

// A literal read by the one-scan path stands alone only when what follows it ends the operand:
// then where the cursor goes (the closing character), else null.
inline const char* literal_end(const char* q) {
    if (!may_follow_literal(*q)) return nullptr;
    const char* end = skip_blank_run(q);
    return closes_simple_term(*end) ? end : nullptr;
}

// The literal of the one-scan reader at p (after the blanks and the prefix): one decimal or
// 0x number. Returns where the cursor goes, or null when the text is anything else.
inline const char* literal_term(const char* p, uint32_t* value) {
    const int first = static_cast<unsigned char>(*p);
    const char* q = p + 1;
    if (first >= '1' && first <= '9') {
        uint32_t v = static_cast<uint32_t>(first - '0');
        for (; *q >= '0' && *q <= '9'; ++q) v = v * 10 + static_cast<uint32_t>(*q - '0');
        *value = v;
        return literal_end(q);
    }
    if (first != '0' || (*q != 'x' && *q != 'X')) return nullptr;
    ++q;
    uint32_t d = digit_values_16(*q);
    if (d >= 16) return nullptr;
    uint32_t v = 0;
    for (; (d = digit_values_16(*q)) < 16; ++q) v = v * 16 + d;   // wraps
    *value = v;
    return literal_end(q);
}

inline const char* skip_term_prefix(const char* cursor) {
    const char* p = skip_blank_run(cursor);
    if (*p == '#' || *p == '+') p = skip_blank_run(p + 1);   // the one prefix eval_term drops
    return p;
}

// Most operands are one decimal or 0x number or one name, then at most blanks before a
// closing character. They are read here in one scan of the text. Anything else (an operator,
// another radix, a suspect literal, a carriage return) is left to the descent, untouched, so
// the value, the cursor and every message are those the descent gives.
bool simple_term(assembler_state& st, expr_value* rec) {
    const char* p = skip_term_prefix(st.cursor);
    const int first = static_cast<unsigned char>(*p);
    if (first >= '0' && first <= '9') {
        uint32_t value;
        const char* end = literal_term(p, &value);
        if (!end) return false;
        rec->e_value = value;
        st.cursor = end;
        return true;
    }
    if (!(class_of(first) & CC_IDSTART) || first == '$') return false;
    const char* q = p + 1;
    while (is_ident_char(static_cast<unsigned char>(*q))) ++q;
    const char* end = skip_blank_run(q);
    if (!closes_simple_term(*end) || reads_as_suffixed_hex(p, q)) return false;
    return st.hooks.name_term(st, rec, p, q, end);
}

}  // namespace

bool read_plain_literal(assembler_state& st, uint32_t* value) {
    const char* p = skip_term_prefix(st.cursor);
    if (!(*p >= '0' && *p <= '9')) return false;
    const char* end = literal_term(p, value);
    if (!end) return false;
    st.cursor = end;
    return true;
}

int op_precedence(int c) { return (c >= 0 && c < 128) ? precedence_of[c] : 0; }

void eval_expr(assembler_state& st, expr_value* rec, int min_prec) {
    if (simple_term(st, rec)) return;
    eval_term(st, rec);
    int c;
    for (;;) {
        c = skip_blanks(st);
        if (!(class_of(c) & CC_OPER)) break;
        if (c == '/' && peek_char(st) == '/') break;   // a comment begins
        int p = op_precedence(c);
        if (p <= min_prec) break;
        if (c == '<' || c == '>') {
            if (get_char(st) != c) asm_fatal(st, "unknown operator: %c", c);
        }
        // The right operand takes only stronger operators, so equal ones group to the left.
        expr_value re{};
        eval_expr(st, &re, p);
        switch (c) {
        case '+': add_values(st, rec, re); break;
        case '-': subtract_values(st, rec, re); break;
        default:  apply_absolute(st, rec, re, c); break;
        }
    }
    unget_char(st, c);
}

void eval_term(assembler_state& st, expr_value* rec) {
    int c = skip_blanks(st);
    if (c == 0) asm_fatal(st, "missing operand");
    // Only one '#' or '+' is dropped: "++5" and a lone "#" are illegal operands.
    if (c == '#' || c == '+') c = skip_blanks(st);
    switch (c) {
    case '(':
        eval_expr(st, rec, 0);
        if (skip_blanks(st) != ')') asm_fatal(st, "%c expected", ')');
        return;
    case '-':
        eval_expr(st, rec, UNARY_PREC);
        require_absolute(st, rec);
        rec->e_value = 0u - rec->e_value;
        return;
    case '~':
        eval_expr(st, rec, UNARY_PREC);
        require_absolute(st, rec);
        rec->e_value = ~rec->e_value;
        return;
    case '\'':
    case '"':
        char_constant(st, rec, c);
        return;
    case '>':
    case '<':
        // A relocatable high byte is selected by the linker; the low byte is what a byte
        // relocation takes anyway.
        eval_expr(st, rec, UNARY_PREC);
        if (is_relocatable(*rec)) {
            if (c == '>') rec->reloc_type = RELOC_HIGH_BYTE;
        } else {
            rec->e_value = (c == '>') ? (rec->e_value >> 8) & 0xFF : rec->e_value & 0xFF;
        }
        return;
    default: break;
    }
    uint32_t value;
    if (read_number(st, c, &value)) {
        rec->e_value = value;
        return;
    }
    if (class_of(c) & CC_IDSTART) {
        st.hooks.eval_name(st, rec, c);
        return;
    }
    asm_fatal(st, "illegal operand");
}

void require_absolute(assembler_state& st, expr_value* rec) {
    if (!is_relocatable(*rec)) return;
    clear_base(rec);
    asm_error(st, "absolute expression expected");
}

uint32_t eval_absolute(assembler_state& st) {
    expr_value rec{};
    eval_expr(st, &rec, 0);
    require_absolute(st, &rec);
    return rec.e_value;
}

// The evaluator keeps no state between expressions.

