// The character helpers of the whole program. Sources are read byte by byte, and letter case
// and white space are those of ASCII, whatever the locale: bytes from 0x80 on are neither
// letters nor blanks.
#pragma once

#include <cstddef>

constexpr bool is_blank(int c) { return c == ' ' || c == '\t'; }
// Space, tab, line feed, vertical tab, form feed and carriage return.
constexpr bool is_white(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr int lower_ascii(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
constexpr int upper_ascii(int c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }
static_assert(upper_ascii('q') == 'Q' && upper_ascii('Q') == 'Q' && upper_ascii(0xE9) == 0xE9);
static_assert(lower_ascii('Q') == 'q' && is_white('\r') && !is_white('\0') && !is_blank('\n'));

// The first n characters of a and b (fewer where a string ends) are equal ignoring case.
inline bool same_ignoring_case(const char* a, const char* b, std::size_t n = static_cast<std::size_t>(-1)) {
    for (std::size_t i = 0; i < n; ++i) {
        const int ca = lower_ascii(static_cast<unsigned char>(a[i]));
        const int cb = lower_ascii(static_cast<unsigned char>(b[i]));
        if (ca != cb) return false;
        if (ca == 0) return true;
    }
    return true;
}
