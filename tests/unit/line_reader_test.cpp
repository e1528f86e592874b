// The source reader cuts lines from large blocks of the file; it must give exactly the lines of
// the file, one per physical line, also across block boundaries and in every pass. A line holds
// at most 1023 characters: of a longer one the start is given, marked too long.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scratch_run.hpp"
#include "test_support.hpp"

namespace {

// What the line loop sees of each physical line: its text up to the first NUL and at most
// 1023 characters, newline removed, and "!" in front when the line was too long.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string physical = text.substr(at, end - at);
        std::string line =
            physical.substr(0, std::min<size_t>(physical.find('\0'), LINE_BUFFER_SIZE - 1));
        out.push_back(physical.size() > LINE_BUFFER_SIZE - 1 ? "!" + line : line);
        at = end + 1;
    }
    return out;
}

std::vector<std::string> lines_by_read_line(assembler_state& st) {
    std::vector<std::string> out;
    rewind_source(st);
    while (read_line(st)) {
        std::string line = st.line_too_long ? "!" : "";
        line += st.line_buffer;
        out.push_back(line);
        st.line_too_long = false;
    }
    return out;
}

}  // namespace

TEST(LineReader, GivesEveryPhysicalLineOnce) {
    unit_env env(0);
    assembler_state& st = env.st;
    std::string text;
    for (int i = 0; i < 9000; ++i) text += "\tmov A, [X+" + std::to_string(i % 64) + "]\n";
    text += std::string(2100, 'x') + "\n";        // too long: its start, the rest skipped
    text += std::string(1023, 'y') + "\n";        // as long as a line may be
    text += std::string(1024, 'z') + "\n";        // one character too long
    text += std::string(200000, 'w') + "\n";      // too long across several blocks
    text += "a\r\n";                              // the carriage return stays in the line
    text += std::string("nul") + '\0' + "after\n";   // the line ends at the NUL
    text += std::string("nul") + '\0' + std::string(1100, 'v') + "\n";   // and is too long
    text += "\n\n";
    for (int i = 0; i < 9000; ++i) text += "L" + std::to_string(i) + ":\n";
    text += std::string(1023, 'e');               // the last line, at the limit, no newline
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    st.source_file.reset(f);

    std::vector<std::string> expected = lines_of(text);
    ASSERT_EQ(expected.size(), 18010u);
    EXPECT_EQ(lines_by_read_line(st), expected);
    EXPECT_EQ(lines_by_read_line(st), expected);   // the next pass reads the same again
}

TEST(LineReader, EmptySourceHasNoLines) {
    unit_env env(0);
    assembler_state& st = env.st;
    st.source_file.reset(std::tmpfile());
    EXPECT_TRUE(lines_by_read_line(st).empty());
}

// An include file is read from its copy in memory; its last 1023 characters are cut a piece at
// a time up to the margin after the text. Whatever its tail holds, the file gives the bytes
// that the same lines give in the source itself.
TEST(LineReader, IncludeFileEndsReadAsTheSourceWould) {
    std::string body;
    for (int i = 0; i < 200; ++i) body += "\tmov A, " + std::to_string(i) + "\n";
    const std::string tails[] = {
        "",
        "\tnop",                                             // no final newline
        "\tnop\n\tpush A\n",
        std::string("\tinc A") + '\0' + "junk\n\tnop",         // a NUL near the end
        ";" + std::string(1021, 'c') + "\n\tnop\n",           // 1022 characters and a newline
        ";" + std::string(1022, 'c'),                         // at the limit, no newline
        ";" + std::string(1030, 'c') + "\n\tdec A\n",         // too long
        "\tmov A, 1\n\n\n\t\n",
    };
    for (const std::string& tail : tails) {
        SCOPED_TRACE(tail.substr(0, 20));
        for (const std::string& text : {tail, "\tnop\n" + tail, body + tail}) {
            scratch included, inline_text;
            included.write("inc.s", text);
            included.write("in.s", "\t.area code\n\t.include \"inc.s\"\n\tnop\n");
            inline_text.write("in.s", "\t.area code\n" + text + "\n\tnop\n");
            const run_result a = included.run({"in.s"});
            const run_result b = inline_text.run({"in.s"});
            EXPECT_EQ(a.status, b.status);
            EXPECT_EQ(a.object, b.object);
        }
    }
}
