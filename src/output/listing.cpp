// The listing: one line per source line of pass 3 in the form the statement chose, with the
// address, the line's code bytes and the source text, tabs expanded from the text's column.
#include "output.hpp"

#include <cstdio>
#include <cstring>

namespace {

constexpr int TAB_WIDTH = 8;
constexpr int TEXT_COLUMN = 17;       // where the source text starts after up to 4 code bytes
constexpr int SHORT_CODE_BYTES = 4;

// The listing is formatted straight into one large buffer, written out when the next line
// might not fit and at the end of the last pass. The longest line has a bound: the address,
// 512 code bytes in hex, and a 1023-character text of tabs each widened to 8 columns.
constexpr std::size_t MAX_CODE_BYTES = 512;
constexpr std::size_t MAX_LISTING_LINE =
    10 + 16 + 2 * MAX_CODE_BYTES + 1 + TAB_WIDTH * (LINE_BUFFER_SIZE - 1) + 1;
constexpr std::size_t LISTING_BUFFER_SIZE = 1 << 17;
static_assert(LISTING_BUFFER_SIZE >= 4 * MAX_LISTING_LINE);
char listing_buffer[LISTING_BUFFER_SIZE];
std::size_t listing_fill;

// The text between tabs goes over in one piece; returns the end of what was written.
char* put_expanded(char* out, const char* text, int column) {
    const char* p = text;
    for (;;) {
        const char* run = p;
        while (*p && *p != '\t') ++p;
        std::size_t n = static_cast<std::size_t>(p - run);
        std::memcpy(out, run, n);
        out += n;
        column += static_cast<int>(n);
        if (!*p) return out;
        int blanks = TAB_WIDTH - (column - 1) % TAB_WIDTH;
        std::memset(out, ' ', static_cast<std::size_t>(blanks));
        out += blanks;
        column += blanks;
        ++p;
    }
}

constexpr char hex_digits[] = "0123456789ABCDEF";

// " %04X ": at least four upper-case digits, all eight for a value wider than 16 bits.
// Formatted by hand, since it is written for nearly every line of the listing.
char* put_address(char* out) {
    uint32_t v = asm_state.listing_address;
    int digits = 4;
    while (digits < 8 && (v >> (4 * digits)) != 0) ++digits;
    *out++ = ' ';
    for (int d = digits - 1; d >= 0; --d) *out++ = hex_digits[(v >> (4 * d)) & 0x0F];
    *out++ = ' ';
    return out;
}

}  // namespace

void write_listing_line() {
    int form = asm_state.listing_form;
    if (form == LIST_NONE) return;
    if (LISTING_BUFFER_SIZE - listing_fill < MAX_LISTING_LINE) flush_listing();
    const char* text = asm_state.line_buffer;
    char* out = listing_buffer + listing_fill;
    switch (form) {
    case LIST_SOURCE:
        std::memset(out, ' ', 16);
        out = put_expanded(out + 16, text, TEXT_COLUMN);
        break;
    case LIST_ADDRESS: {   // tabs are kept as they are
        out = put_address(out);
        std::memset(out, ' ', 10);
        out += 10;
        std::size_t n = std::strlen(text);
        std::memcpy(out, text, n);
        out += n;
        break;
    }
    default: {   // LIST_CODE
        out = put_address(out);
        int count = line_code_count();
        const uint8_t* code = line_code_bytes();
        for (int i = 0; i < count; ++i) {
            *out++ = hex_digits[code[i] >> 4];
            *out++ = hex_digits[code[i] & 0x0F];
        }
        // The column follows the field widths, not the printed address: an address wider
        // than 16 bits pushes the text right without shrinking the padding.
        int column;
        if (count <= SHORT_CODE_BYTES) {
            std::memset(out, ' ', static_cast<std::size_t>(10 - 2 * count));
            out += 10 - 2 * count;
            column = TEXT_COLUMN;
        } else {
            *out++ = ' ';
            column = 8 + 2 * count;
        }
        out = put_expanded(out, text, column);
        break;
    }
    }
    *out++ = '\n';
    listing_fill = static_cast<std::size_t>(out - listing_buffer);
}

void flush_listing() {
    if (listing_fill && asm_state.listing_file)
        std::fwrite(listing_buffer, 1, listing_fill, asm_state.listing_file.get());
    listing_fill = 0;
}

void listing_reset() { listing_fill = 0; }
