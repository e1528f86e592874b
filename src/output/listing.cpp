// The listing: one line per source line of pass 3 in the form the statement chose, with the
// address, the line's code bytes and the source text, tabs expanded from the text's column.
#include "output.hpp"

#include <cstdio>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int TAB_WIDTH = 8;
constexpr int TEXT_COLUMN = 17;       // where the source text starts after up to 4 code bytes
constexpr int SHORT_CODE_BYTES = 4;

// The listing is formatted straight into one large buffer, written out when the next line
// might not fit and at the end of the last pass. The longest line has a bound: the address,
// 512 code bytes in hex, and a 1023-character text of tabs each widened to 8 columns. Text
// and padding go over in whole 16-byte pieces, which may write up to that many bytes past
// the line's end before the next line overwrites them.
constexpr std::size_t MAX_CODE_BYTES = 512;
constexpr std::size_t PIECE = 16;
constexpr std::size_t MAX_LISTING_LINE =
    10 + 16 + 2 * MAX_CODE_BYTES + 1 + TAB_WIDTH * (LINE_BUFFER_SIZE - 1) + 1 + PIECE;
constexpr std::size_t LISTING_BUFFER_SIZE = 1 << 17;
static_assert(LISTING_BUFFER_SIZE >= 4 * MAX_LISTING_LINE);

}  // namespace

struct listing_state {
    char listing_buffer[LISTING_BUFFER_SIZE];   // filled up to listing_fill
    std::size_t listing_fill = 0;
};

namespace {

listing_state& L(assembler_state& st) { return run_part(st.listing); }

constexpr char blanks[PIECE + 1] = "                ";

// The line buffer's text, tabs widened from the column; returns the end of what was written.
// The text is searched and copied a piece at a time while the piece lies inside the line
// buffer, which holds the text; only the last few bytes of a nearly full buffer go singly.
char* put_expanded(assembler_state& st, char* out, int column) {
    const char* text = st.line_buffer;
    // Where column 1 would be written: a tab's width follows from the distance to it.
    const std::uintptr_t origin =
        reinterpret_cast<std::uintptr_t>(out) - static_cast<std::uintptr_t>(column - 1);
    std::size_t i = 0;
    // Most statements start with a tab; it is widened before any piece is taken.
    if (text[0] == '\t') {
        std::memcpy(out, blanks, TAB_WIDTH);
        out += TAB_WIDTH - ((reinterpret_cast<std::uintptr_t>(out) - origin) % TAB_WIDTH);
        i = 1;
    }
    for (;;) {
#if defined(__SSE2__)
        if (i + PIECE <= LINE_BUFFER_SIZE) {
            __m128i piece = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), piece);
            unsigned nuls = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(piece, _mm_setzero_si128())));
            unsigned stops = nuls | static_cast<unsigned>(_mm_movemask_epi8(
                                        _mm_cmpeq_epi8(piece, _mm_set1_epi8('\t'))));
            if (!stops) {
                out += PIECE;
                i += PIECE;
                continue;
            }
            unsigned n = static_cast<unsigned>(__builtin_ctz(stops));
            out += n;
            if (nuls >> n & 1) return out;
            i += n + 1;
        } else
#endif
        {
            for (; text[i] && text[i] != '\t'; ++i) *out++ = text[i];
            if (!text[i++]) return out;
        }
        std::memcpy(out, blanks, TAB_WIDTH);
        out += TAB_WIDTH - ((reinterpret_cast<std::uintptr_t>(out) - origin) % TAB_WIDTH);
    }
}

// The line buffer's text as it is, the same way by pieces.
char* put_text(assembler_state& st, char* out) {
    const char* text = st.line_buffer;
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + PIECE <= LINE_BUFFER_SIZE; i += PIECE) {
        __m128i piece = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), piece);
        if (unsigned nul = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(piece, _mm_setzero_si128()))))
            return out + i + static_cast<std::size_t>(__builtin_ctz(nul));
    }
#endif
    for (; text[i]; ++i) out[i] = text[i];
    return out + i;
}

constexpr char hex_digits[] = "0123456789ABCDEF";

// Both hex digits of every byte value, so that a byte goes over in one step.
struct hex_pair_table {
    char pair[256][2];
    constexpr hex_pair_table() : pair{} {
        for (int b = 0; b < 256; ++b) {
            pair[b][0] = hex_digits[b >> 4];
            pair[b][1] = hex_digits[b & 0x0F];
        }
    }
};
constexpr hex_pair_table hex_pairs;

char* put_hex_byte(char* out, unsigned b) {
    std::memcpy(out, hex_pairs.pair[b], 2);
    return out + 2;
}

// " %04X ": at least four upper-case digits, more only as the value needs them.
// Formatted by hand, since it is written for nearly every line of the listing.
char* put_address(assembler_state& st, char* out) {
    uint32_t v = st.listing_address;
    *out++ = ' ';
    if (v <= 0xFFFF) {
        out = put_hex_byte(out, v >> 8);
        out = put_hex_byte(out, v & 0xFF);
    } else {
        int digits = 5;
        while (digits < 8 && (v >> (4 * digits)) != 0) ++digits;
        for (int d = digits - 1; d >= 0; --d) *out++ = hex_digits[(v >> (4 * d)) & 0x0F];
    }
    *out++ = ' ';
    return out;
}

}  // namespace

void write_listing_line(assembler_state& st) {
    int form = st.listing_form;
    if (form == LIST_NONE) return;
    auto& l = L(st);
    if (LISTING_BUFFER_SIZE - l.listing_fill < MAX_LISTING_LINE) flush_listing(st);
    char* out = l.listing_buffer + l.listing_fill;
    switch (form) {
    case LIST_SOURCE:
        std::memcpy(out, blanks, 16);
        out = put_expanded(st, out + 16, TEXT_COLUMN);
        break;
    case LIST_ADDRESS:   // tabs are kept as they are
        out = put_address(st, out);
        std::memcpy(out, blanks, 10);
        out = put_text(st, out + 10);
        break;
    default: {   // LIST_CODE
        out = put_address(st, out);
        int count = line_code_count(st);
        const uint8_t* code = line_code_bytes(st);
        // The column follows the field widths, not the printed address: an address wider
        // than 16 bits pushes the text right without shrinking the padding.
        int column;
        if (count <= SHORT_CODE_BYTES) {
            // All four bytes' digits go over at once, the padding after the real ones; the
            // bytes past the count are the buffer's leftovers and are covered again.
            for (int i = 0; i < SHORT_CODE_BYTES; ++i) put_hex_byte(out + 2 * i, code[i]);
            std::memcpy(out + 2 * count, blanks, 10);
            out += 10;
            column = TEXT_COLUMN;
        } else {
            for (int i = 0; i < count; ++i) out = put_hex_byte(out, code[i]);
            *out++ = ' ';
            column = 8 + 2 * count;
        }
        out = put_expanded(st, out, column);
        break;
    }
    }
    *out++ = '\n';
    l.listing_fill = static_cast<std::size_t>(out - l.listing_buffer);
}

void flush_listing(assembler_state& st) {
    auto& l = L(st);
    if (l.listing_fill && st.listing_file)
        std::fwrite(l.listing_buffer, 1, l.listing_fill, st.listing_file.get());
    l.listing_fill = 0;
}

// Only the fill: the buffer's bytes are overwritten before they are written out.
void listing_reset(assembler_state& st) { L(st).listing_fill = 0; }

void make_listing_part(assembler_state& st) { make_unit_part(st.listing); }
