// The data and storage directives: expression lists as bytes, words and 32-bit values,
// delimited texts, reserved blocks and single-precision numbers, with the guards that an
// area is current and that initialised data stays out of RAM areas.
#include "statements.hpp"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../util/diagnostics.hpp"
#include "../util/files.hpp"
#include "../util/source.hpp"
#include "../util/effects.hpp"
#include "../expr/expr.hpp"
#include "../output/output.hpp"
#include "../util/ascii.hpp"

namespace {

constexpr int DF_ITEM_MAX = 31;   // characters of one .df item

// dwl is .dw with the two low bytes exchanged; higher bits are dropped.
uint32_t dwl_value(uint32_t v) { return (v & 0xFF) << 8 | (v >> 8 & 0xFF); }

void expression_list(assembler_state& st, int code) {
    int c;
    do {
        // A plain number, the common item, names nothing and so is never relocated.
        uint32_t plain;
        if (read_plain_literal(st, &plain)) {
            check_plain_field(st, plain, code != DIR_BYTE);
            if (code == DIR_BYTE) emit_byte(st, plain);
            else emit_word(st, code == DIR_DWL ? dwl_value(plain) : plain);
        } else {
            expr_value v{};
            eval_expr(st, &v, 0);
            check_field(st, v, code != DIR_BYTE);
            if (code == DIR_BYTE) {
                emit_reloc_byte(st, &v, v.reloc_type);
            } else {
                if (code == DIR_DWL) v.e_value = dwl_value(v.e_value);
                emit_reloc_word(st, &v, v.reloc_type);
            }
        }
        c = skip_blanks(st);
    } while (c == ',');
    unget_char(st, c);
}

void long_list(assembler_state& st) {
    int c;
    do {
        emit_long(st, eval_absolute(st));
        c = skip_blanks(st);
    } while (c == ',');
    unget_char(st, c);
}

void text_directive(assembler_state& st, int code) {
    // Any character delimits the text, a slash or a semicolon as well as a quote.
    const int delimiter = skip_blanks(st);
    if (delimiter == 0) asm_fatal(st, "character expected");
    for (int c = read_char_escaped(st, delimiter); c != -1; c = read_char_escaped(st, delimiter)) {
        emit_byte(st, static_cast<uint32_t>(c));
        if (code == DIR_DSU) emit_byte(st, 0);
    }
    if (code == DIR_ASCIZ) emit_byte(st, 0);
}

void block_directive(assembler_state& st, const builtin_row* row) {
    expr_value v{};
    const std::size_t mark = effects_mark(st);
    eval_expr(st, &v, 0);   // a relocatable count is not refused; only its number is used
    effect_block_count(st, mark);   // a count that names nothing is the same in every run
    break_record(st);
    st.dot->value += v.e_value * row->value;
}

// Rounds to the nearest single, as the conversion of an IEEE float does, also for
// magnitudes beyond the largest single, where a plain cast would not be defined.
uint32_t single_bits(double d) {
    float f;
    if (std::isfinite(d) && std::fabs(d) > FLT_MAX) {
        const double halfway = 0x1.ffffffp127;   // between FLT_MAX and 2^128: ties go up
        f = std::fabs(d) >= halfway ? HUGE_VALF : FLT_MAX;
        if (d < 0) f = -f;
    } else {
        f = static_cast<float>(d);
    }
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

void skip_to_comma(assembler_state& st) {
    int c = get_char(st);
    while (c != 0 && c != ',') c = get_char(st);
    unget_char(st, c);
}

// One .df item: a number as a single, or an expression that starts with a name as a word.
// The characters are collected with blanks dropped up to the comma; comments are not
// recognised inside the list. Returns false when the list cannot go on.
bool float_item(assembler_state& st) {
    int c = skip_blanks(st);
    if (c == 0 || c == ',') {
        unget_char(st, c);
        expr_value v{};
        eval_expr(st, &v, 0);   // an empty item ends the statement there ("missing operand" ...)
        return false;
    }
    const char* start = st.cursor - 1;
    const bool is_number = c == '+' || c == '-' || c == '.' || (class_of(c) & CC_DIGIT);
    const bool is_name = !is_number && (class_of(c) & CC_IDSTART);
    if (!is_number && !is_name) {
        asm_error(st, "Invalid float number in %s", st.line_buffer);
        skip_to_comma(st);
        return true;
    }

    char item[DF_ITEM_MAX + 1];
    int length = 0;
    bool too_long = false;
    bool invalid = false;
    while (c != 0 && c != ',') {
        if (is_name && (c == '+' || c == '-' || c == '.')) {
            invalid = true;
            break;
        }
        if (length < DF_ITEM_MAX)
            item[length++] = static_cast<char>(c);
        else
            too_long = true;
        c = skip_blanks(st);
    }
    item[length] = '\0';

    if (too_long) {
        asm_error(st, "Invalid float number in %s", st.line_buffer);
        if (c != ',') skip_to_comma(st);
        else unget_char(st, c);
        return true;
    }
    if (is_name) {
        if (invalid) asm_error(st, "Invalid float number in %s", st.line_buffer);
        // The item is assembled as the whole expression that starts at its first character.
        st.cursor = start;
        expr_value v{};
        eval_expr(st, &v, 0);
        check_field(st, v, true);
        emit_reloc_word(st, &v, v.reloc_type);
        return true;
    }
    unget_char(st, c);
    if (!is_valid_float(item)) asm_error(st, "Invalid float number in %s", st.line_buffer);
    // The conversion stops where it cannot go on (a final 'f', a second dot).
    const uint32_t bits = single_bits(std::strtod(item, nullptr));
    emit_word(st, bits >> 16);
    emit_word(st, bits & 0xFFFF);
    return true;
}

void float_list(assembler_state& st) {
    int c;
    do {
        if (!float_item(st)) return;
        c = skip_blanks(st);
    } while (c == ',');
    unget_char(st, c);
}

}  // namespace

void check_data_allowed(assembler_state& st, bool initialising) {
    const area_record* area = st.dot->area;
    if (!area) {
        asm_error_at(st, st.file_name, st.line_number, "no .area before data definition");
        stop_run(1);
    }
    if (initialising && (area->flags & AREA_RAM) && !st.large_model) {
        asm_error_at(st, st.file_name, st.line_number, "cannot initialize RAM area");
        stop_run(1);
    }
}

void warn_data_in_text(assembler_state& st) {
    if (st.pass != 0 || st.no_warn_text_data) return;
    const area_record* area = st.dot->area;
    if (!area || !same_ignoring_case(area->name, "text") || st.open_literal) return;
    // The text ends with the '.' after its second newline; it is a warning, not counted.
    warning_with_texts(st, st.file_name, st.line_number,
                       "directive creating data may not be compatible with Code Compression and "
                       "other advanced technologies",
                       "directive creating data may not be compatible with Code Compression \n"
                       "  and other advanced technologies\n.");
}

bool is_valid_float(const char* text) {
    int dots = 0, signs = 0, exponents = 0, f_letters = 0;
    for (const char* p = text; *p; ++p) {
        const int c = static_cast<unsigned char>(*p);
        switch (c) {
        case '.':
            if (exponents != 0 || dots != 0) return false;
            ++dots;
            break;
        case '+':
        case '-':
            ++signs;   // signs may stand anywhere; only their number counts
            break;
        case 'e':
        case 'E': {
            if (exponents != 0) return false;
            ++exponents;
            const int next = static_cast<unsigned char>(p[1]);
            if (next == 0 || (class_of(next) & CC_IDSTART)) return false;
            if (signs > 1) return false;
            signs = 0;
            dots = 0;
            break;
        }
        case 'f':
        case 'F':
            if (f_letters != 0 || p[1] != '\0') return false;
            ++f_letters;
            break;
        default:
            if (!(class_of(c) & CC_DIGIT)) return false;
            break;
        }
    }
    return signs <= 1;
}

void data_directive(assembler_state& st, const builtin_row* row) {
    const int code = static_cast<int>(row->code);
    warn_data_in_text(st);
    check_data_allowed(st, code != DIR_BLK);
    switch (code) {
    case DIR_BYTE: case DIR_WORD: case DIR_DWL: expression_list(st, code); break;
    case DIR_LONG: long_list(st); break;
    case DIR_ASCII: case DIR_ASCIZ: case DIR_DSU: text_directive(st, code); break;
    case DIR_BLK: block_directive(st, row); break;
    case DIR_DF: float_list(st); break;
    default: break;
    }
}
