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

void append_expanded(const char* text, int column) {
    for (const char* p = text; *p; ++p) {
        if (*p == '\t') {
            int blanks = TAB_WIDTH - (column - 1) % TAB_WIDTH;
            expanded.append(static_cast<size_t>(blanks), ' ');
            column += blanks;
        } else {
            expanded.push_back(*p);
            ++column;
        }
    }
}

void append_address() {
    char field[16];
    int n = std::snprintf(field, sizeof field, " %04X ", asm_state.listing_address);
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
        static const char hex[] = "0123456789ABCDEF";
        append_address();
        int count = line_code_count();
        const uint8_t* code = line_code_bytes();
        for (int i = 0; i < count; ++i) {
            expanded.push_back(hex[code[i] >> 4]);
            expanded.push_back(hex[code[i] & 0x0F]);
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
