// The lexer: small character operations over the one shared cursor, and the readers built on
// them (names, numbers, escapes, words). No tokens and no buffer of its own except the word
// buffer; the cursor never moves past the terminating NUL, whatever the bytes before it.
#include <array>
#include <cstring>

#include "expr.hpp"
#include "../util/diagnostics.hpp"
#include "../util/files.hpp"
#include "../util/source.hpp"
#include "../util/ascii.hpp"

namespace {



}  // namespace

// ---- character operations ----




// ---- reading operations ----

namespace {

// is_ident_char for every byte value, without the range test of class_of.
constexpr std::array<bool, 256> make_ident_chars() {
    std::array<bool, 256> t{};
    for (int c = 0; c < 128; ++c) t[c] = (char_class[c] & (CC_IDSTART | CC_DIGIT)) != 0;
    return t;
}
constexpr std::array<bool, 256> ident_chars = make_ident_chars();
static_assert(ident_chars['_'] && ident_chars['7'] && !ident_chars[']'] && !ident_chars[0xC9]);

}  // namespace

char* read_identifier(assembler_state& st, char* buf, int first) {
    if (first < 0) {
        first = skip_blanks(st);
        if (!(class_of(first) & CC_IDSTART))
            asm_fatal(st, "identifier expected, but got character: %c", first);
    }
    buf[0] = static_cast<char>(first);
    // Identifier characters are never the NUL or a CR, so the raw scan agrees with get_char.
    // Characters beyond the 128th are taken but dropped: the name is cut where it is read.
    const char* start = st.cursor;
    const char* p = start;
    while (ident_chars[static_cast<unsigned char>(*p)]) ++p;
    st.cursor = p;
    std::size_t n = static_cast<std::size_t>(p - start);
    if (n > NAME_MAX_LEN - 1) n = NAME_MAX_LEN - 1;
    std::memcpy(buf + 1, start, n);
    buf[n + 1] = 0;
    return buf + n + 1;
}

char* read_plain_word(assembler_state& st, char* buf, bool* label) {
    const char* p = st.cursor;
    while (*p == ' ' || *p == '\t') ++p;
    if (!(class_of(static_cast<unsigned char>(*p)) & CC_IDSTART)) return nullptr;
    const char* start = p;
    for (++p; ident_chars[static_cast<unsigned char>(*p)]; ++p) {}
    const char* end = p;
    while (*p == ' ' || *p == '\t') ++p;
    const bool colon = *p == ':';
    if (colon && !label) return nullptr;
    std::size_t n = static_cast<std::size_t>(end - start);
    if (n > NAME_MAX_LEN) n = NAME_MAX_LEN;
    // A short word inside the line buffer goes over as one 16-byte piece.
    const auto from = reinterpret_cast<std::uintptr_t>(start);
    const auto line = reinterpret_cast<std::uintptr_t>(st.line_buffer);
    if (n < 16 && from >= line && from + 16 <= line + LINE_BUFFER_SIZE)
        std::memcpy(buf, start, 16);
    else
        std::memcpy(buf, start, n);
    buf[n] = 0;
    if (colon) {
        *label = true;
        st.cursor = p + 1;
        return nullptr;
    }
    st.cursor = p;
    return buf + n;
}

int digit_value(int c, int radix) {
    int cls = class_of(c);
    switch (radix) {
    case 16:
        if (!(cls & CC_HEX)) return -1;
        return (cls & CC_DIGIT) ? c - '0' : lower_ascii(c) - 'a' + 10;
    case 10: return (cls & CC_DEC) ? c - '0' : -1;
    case 8:  return (cls & CC_OCT) ? c - '0' : -1;
    case 2:  return (cls & CC_BIN) ? c - '0' : -1;
    default: return -1;
    }
}

namespace {

// get_char on a local copy of the cursor, for the loops that take many characters.
inline int take(const char*& p) {
    int c = char_at(p);
    if (c) ++p;
    return c;
}

}  // namespace

// Reads on a local copy of the cursor and stores it back once; the characters are taken and
// pushed back exactly as get_char and unget_char would.
bool read_number(assembler_state& st, int c, uint32_t* out) {
    const char* p = st.cursor;
    // Most literals are decimal: read the digits once, and when no hex digit or "h" follows
    // them (which would make the whole run a suffixed hex number) the literal is complete.
    if (c >= '1' && c <= '9') {
        uint32_t value = static_cast<uint32_t>(c - '0');
        const char* q = p;
        for (; *q >= '0' && *q <= '9'; ++q) value = value * 10 + static_cast<uint32_t>(*q - '0');
        int stop = char_at(q);
        if (!(class_of(stop) & CC_HEX) && stop != 'h' && stop != 'H') {
            st.cursor = q;   // the character after the literal stays untaken
            int stop_cls = class_of(stop);
            if (stop_cls != CC_OPER && stop_cls != 0 && stop != 0)
                asm_error(st, "Invalid number in %s", st.line_buffer);
            *out = value;
            return true;
        }
    }
    bool suffixed = false;
    int radix = 0;
    const int cls = class_of(c);
    // A run of hex digits closed by an "h" that does not go on as a name is hexadecimal, even
    // without a leading decimal digit: "deadh" is a number wherever an operand may stand.
    if (cls & CC_HEX) {
        const char* q = p;
        while (class_of(static_cast<unsigned char>(*q)) & CC_HEX) ++q;
        if ((*q == 'h' || *q == 'H') && !is_ident_char(static_cast<unsigned char>(q[1]))) {
            suffixed = true;
            radix = 16;
        }
    }
    if (!suffixed) {
        // "$" and "%" are prefixes only before a digit of their radix; otherwise "$" starts a
        // name and "%" is the remainder operator.
        int next = char_at(p);
        if (cls & CC_DIGIT) {
            if (c == '0') {
                int n = take(p);
                if (n == 'x' || n == 'X') {
                    radix = 16;
                    c = take(p);
                } else if (n == 'b' || n == 'B') {
                    radix = 2;
                    c = take(p);
                } else {
                    radix = 8;   // a leading zero means octal; a lone zero still reads as 0
                    c = n;
                }
            } else {
                radix = 10;
            }
        } else if (c == '$' && (class_of(next) & CC_HEX)) {
            radix = 16;
            c = take(p);
        } else if (c == '%' && (next == '0' || next == '1')) {
            radix = 2;
            c = take(p);
        } else {
            return false;
        }
    }

    uint32_t value = 0;
    if (radix == 2 || radix == 8 || radix == 10 || radix == 16) {
        const uint32_t r = static_cast<uint32_t>(radix);
        uint32_t d = digit_values[static_cast<unsigned>(c) & 0xFF];
        if (d < r) {
            value = d;
            // A digit is never the NUL or a CR, so the raw bytes read as take would give them.
            while ((d = digit_values[static_cast<unsigned char>(*p)]) < r) {
                value = value * r + d;   // wraps
                ++p;
            }
            c = take(p);
        }
    }
    st.cursor = p;

    // An operator character or a class-0 character (blank, ",", ")", ";" ...) may follow a
    // literal; a letter, another digit, ".", "$", "_" or a control character may not.
    int stop_cls = class_of(c);
    bool is_h = c == 'h' || c == 'H';
    if ((stop_cls != CC_OPER && stop_cls != 0 && c != 0 && !is_h) || (is_h && !suffixed))
        asm_error(st, "Invalid number in %s", st.line_buffer);
    if (!suffixed) unget_char(st, c);   // the suffix "h" stays taken
    *out = value;
    return true;
}

int read_char_escaped(assembler_state& st, int term) {
    int c = get_char(st);
    if (c == 0) asm_fatal(st, "input expected");
    if (c == term) return -1;   // compared before escapes: an escaped terminator stays text
    if (c != '\\') return c;
    c = get_char(st);
    switch (c) {
    case 'b': return 8;
    case 'e': return 27;
    case 'f': return 12;
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    default: break;
    }
    if (c >= '0' && c <= '7') {
        int value = c - '0';
        for (int i = 1; i < 3; ++i) {
            int d = get_char(st);
            if (d < '0' || d > '7') {
                unget_char(st, d);
                break;
            }
            value = value * 8 + (d - '0');
        }
        return value & 0xFF;
    }
    return c;   // any other character stands for itself; a backslash at the end gives 0
}

// The cursor may point at a text longer than a source line (a -D argument), so the copy stops
// at 4095 characters; the rest of the word is still taken.
char* read_word(assembler_state& st, bool stop_at_white) {
    char* word_buffer = st.word_buffer;
    int n = 0;
    int c = skip_blanks(st);
    while (c != 0 && c != '\n' && !(stop_at_white && is_white(c))) {
        if (n < static_cast<int>(sizeof st.word_buffer) - 1) word_buffer[n++] = static_cast<char>(c);
        c = get_char(st);
    }
    unget_char(st, c);
    word_buffer[n] = 0;
    return word_buffer;
}

void read_field(assembler_state& st, char* buf, int limit) {
    int n = 0;
    int c = skip_blanks(st);
    while (c != 0 && !is_white(c)) {
        if (n < limit) buf[n++] = static_cast<char>(c);
        c = get_char(st);
    }
    buf[n] = 0;   // the white-space character that ended the field stays taken
}

// Works on a private copy of the cursor and takes nothing. The final-CR rule holds here too,
// so "x equ" at the end of a CRLF line does not match, as at the end of an LF line.
bool match_keyword(assembler_state& st, const char* kw) {
    const char* p = st.cursor;
    while (is_white(char_at(p))) ++p;
    for (; *kw; ++kw, ++p)
        if (lower_ascii(char_at(p)) != static_cast<unsigned char>(*kw)) return false;
    return is_white(char_at(p));
}

int expect_comma(assembler_state& st) {
    if (skip_blanks(st) == ',') return 1;
    asm_error(st, "comma expected");
    return 0;
}
