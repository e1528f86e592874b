// The listing: one line per source line of pass 3 in the form the statement chose, with the
// address, the line's code bytes and the source text, tabs expanded from the text's column.
#include "output.hpp"

#include <cstdio>
#include <string>

namespace {

constexpr int TAB_WIDTH = 8;
constexpr int TEXT_COLUMN = 17;       // where the source text starts after up to 4 code bytes
constexpr int SHORT_CODE_BYTES = 4;

// Kept across lines so its capacity is reused. A line whose expansion is longer than any
// fixed buffer would hold is written whole, never cut.
std::string expanded;

// The text between tabs goes over in one piece.
void append_expanded(const char* text, int column) {
    const char* p = text;
    for (;;) {
        const char* run = p;
        while (*p && *p != '\t') ++p;
        expanded.append(run, static_cast<size_t>(p - run));
        column += static_cast<int>(p - run);
        if (!*p) return;
        int blanks = TAB_WIDTH - (column - 1) % TAB_WIDTH;
        expanded.append(static_cast<size_t>(blanks), ' ');
        column += blanks;
        ++p;
    }
}

constexpr char hex_digits[] = "0123456789ABCDEF";

// " %04X ": at least four upper-case digits, all eight for a value wider than 16 bits.
// Formatted by hand, since it is written for nearly every line of the listing.
void append_address() {
    uint32_t v = asm_state.listing_address;
    int digits = 4;
    while (digits < 8 && (v >> (4 * digits)) != 0) ++digits;
    char field[10];
    int n = 0;
    field[n++] = ' ';
    for (int d = digits - 1; d >= 0; --d) field[n++] = hex_digits[(v >> (4 * d)) & 0x0F];
    field[n++] = ' ';
    expanded.append(field, static_cast<size_t>(n));
}

}  // namespace

void write_listing_line() {
    int form = asm_state.listing_form;
    if (form == LIST_NONE) return;
    const char* text = asm_state.line_buffer;
    expanded.clear();
    switch (form) {
    case LIST_SOURCE:
        expanded.append(16, ' ');
        append_expanded(text, TEXT_COLUMN);
        break;
    case LIST_ADDRESS:   // tabs are kept as they are
        append_address();
        expanded.append(10, ' ');
        expanded.append(text);
        break;
    default: {   // LIST_CODE
        append_address();
        int count = line_code_count();
        const uint8_t* code = line_code_bytes();
        for (int i = 0; i < count; ++i) {
            expanded.push_back(hex_digits[code[i] >> 4]);
            expanded.push_back(hex_digits[code[i] & 0x0F]);
        }
        // The column follows the field widths, not the printed address: an address wider
        // than 16 bits pushes the text right without shrinking the padding.
        int column;
        if (count <= SHORT_CODE_BYTES) {
            expanded.append(static_cast<size_t>(10 - 2 * count), ' ');
            column = TEXT_COLUMN;
        } else {
            expanded.push_back(' ');
            column = 8 + 2 * count;
        }
        append_expanded(text, column);
        break;
    }
    }
    expanded.push_back('\n');
    std::fwrite(expanded.data(), 1, expanded.size(), asm_state.listing_file.get());
}
