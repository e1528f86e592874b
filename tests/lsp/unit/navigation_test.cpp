// The reading of lines, words and columns the answers stand on: a column of the client (UTF-16
// units, or bytes) is a byte of the line and back, a name is found around a column, and a
// line is the text's without its line end.
#include <gtest/gtest.h>

#include <string>

#include "navigation.hpp"

namespace {

using trovix_lsp::byte_column;
using trovix_lsp::client_column;
using trovix_lsp::line_of;
using trovix_lsp::word_at;

TEST(NavigationText, LinesWithoutTheirEnds) {
    const std::string text = "first\r\nsecond\n\nlast";
    EXPECT_EQ(line_of(text, 0), "first");
    EXPECT_EQ(line_of(text, 1), "second");
    EXPECT_EQ(line_of(text, 2), "");
    EXPECT_EQ(line_of(text, 3), "last");
    EXPECT_EQ(line_of(text, 4), "");
    EXPECT_EQ(line_of(text, 1 << 30), "");
}

TEST(NavigationText, TheNameAroundAColumn) {
    struct row { const char* line; int column; const char* word; };
    const row rows[] = {
        {"start::\tmov A, COUNT", 17, "COUNT"},   // inside
        {"start::\tmov A, COUNT", 15, "COUNT"},   // at its start
        {"start::\tmov A, COUNT", 20, "COUNT"},   // just after it (the line's end)
        {"start::\tmov A, COUNT", 99, "COUNT"},   // past the end: the last word
        {".1:\tjmp .1", 8, ".1"},                 // temporary labels begin with a dot
        {"\tlcall $sb$x", 9, "$sb$x"},
        {"\tmov A, [X+3]", 8, ""},                // on a bracket
        {"", 0, ""},
        {"\tnop", -5, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.line) + " @" + std::to_string(r.column));
        const std::string_view line = r.line;
        const auto w = word_at(line, r.column);
        EXPECT_EQ(line.substr(w.start, w.end - w.start), r.word);
    }
}

TEST(NavigationText, ClientColumnsAndBytes) {
    // "é" is two bytes and one unit; "𝄞" four bytes and two units.
    const std::string line = "\tmov A, 1 ; \xC3\xA9\xF0\x9D\x84\x9E x";
    const int x = static_cast<int>(line.size()) - 1;
    EXPECT_EQ(client_column(line, x, false), x - 1 - 2);
    EXPECT_EQ(byte_column(line, x - 3, false), x);
    EXPECT_EQ(client_column(line, x, true), x);
    EXPECT_EQ(byte_column(line, x, true), x);
    // Every character's start, and back.
    for (int b = 0; b <= x; ++b) {
        if ((static_cast<unsigned char>(line[b]) & 0xC0) == 0x80) continue;
        EXPECT_EQ(byte_column(line, client_column(line, b, false), false), b);
    }
    EXPECT_EQ(byte_column(line, 1 << 30, false), static_cast<int>(line.size()));
    EXPECT_EQ(byte_column(line, -3, false), 0);
}

}  // namespace
