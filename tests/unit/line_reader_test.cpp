// The source reader cuts lines from large blocks of the file; it must give exactly the lines
// the library's fgets would, chunk by chunk, also across block boundaries and in every pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.hpp"

namespace {

// What the line loop sees for each chunk: the text up to its first NUL, newline removed.
std::vector<std::string> lines_by_fgets(std::FILE* f) {
    std::vector<std::string> out;
    char buf[LINE_BUFFER_SIZE];
    std::rewind(f);
    while (std::fgets(buf, sizeof buf, f)) {
        std::string line(buf);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> lines_by_read_line() {
    std::vector<std::string> out;
    rewind_source();
    while (read_line()) out.push_back(asm_state.line_buffer);
    return out;
}

}  // namespace

TEST(LineReader, GivesTheChunksOfFgets) {
    unit_env env(0);
    std::string text;
    for (int i = 0; i < 9000; ++i) text += "\tmov A, [X+" + std::to_string(i % 64) + "]\n";
    text += std::string(2100, 'x') + "\n";        // three chunks: 1023, 1023 and the rest
    text += std::string(1023, 'y') + "\n";        // the newline alone makes a second chunk
    text += "a\r\n";                              // the carriage return stays in the line
    text += std::string("nul") + '\0' + "after\n";   // the line ends at the NUL
    text += "\n\n";
    for (int i = 0; i < 9000; ++i) text += "L" + std::to_string(i) + ":\n";
    text += "last line without newline";
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    asm_state.source_file.reset(f);

    std::vector<std::string> expected = lines_by_fgets(f);
    ASSERT_GT(expected.size(), 18000u);
    EXPECT_EQ(lines_by_read_line(), expected);
    EXPECT_EQ(lines_by_read_line(), expected);   // the next pass reads the same again
}

TEST(LineReader, EmptySourceHasNoLines) {
    unit_env env(0);
    asm_state.source_file.reset(std::tmpfile());
    EXPECT_TRUE(lines_by_read_line().empty());
}
