// Hostile inputs, run through the whole program in-process in a scratch folder: each must end
// in its defined result or a clear error, never a crash or a hang, and a failed run leaves no
// output behind. The big inputs are generated here rather than kept as files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "util/diagnostics.hpp"
#include "util/files.hpp"
#include "util/source.hpp"
#include "scratch_run.hpp"
#include "symbols/symbols.hpp"
#include "util/util.hpp"

namespace {

// Runs one source file, named in.s, without options.
run_result assemble(const std::string& source,
                    std::function<void(assembler_state&)> prepare = nullptr) {
    scratch s;
    s.prepare = std::move(prepare);
    s.write("in.s", source);
    return s.run({"in.s"});
}

std::string header(int areas, int globals) {
    return "XH\nH " + std::to_string(areas) + " areas " + std::to_string(globals) +
           " global symbols\nM in.s\n";
}

void expect_failed_cleanly(const run_result& r, int status) {
    EXPECT_EQ(r.status, status);
    EXPECT_FALSE(r.has_object);
    EXPECT_FALSE(r.has_listing);
}

// ---- line shapes: empty, unterminated, CRLF, NUL bytes, long lines ----

struct text_case {
    const char* what;
    std::string source;
    int status;
    std::string object;   // expected object file after success
    std::string err;      // expected standard error
};

TEST(HostileInput, LineShapes) {
    const std::string nop_ret = "A text size 2 flags 0\nT 00 00 40 7F\nR 00 00 00 00\n";
    const std::vector<text_case> cases = {
        {"empty file", "", 0, header(1, 0) + "A text size 0 flags 0\n", ""},
        {"no final newline", "\tnop\n\tret", 0, header(1, 0) + nop_ret, ""},
        {"CRLF line ends", "here:\r\n\tnop ; one\r\n\tret\r\n", 0, header(1, 0) + nop_ret, ""},
        {"NUL bytes end the line", std::string("\tnop\0\tbad bad\n\tret\n", 19), 0,
         header(1, 0) + nop_ret, ""},
        {"NUL line still counts", std::string("\tnop\0junk\n\tbad\n", 15), 1, "",
         "!E in.s(2): no such mnemonic 'bad'\n"},
        // Too long: reported at its own number, and the next line is line 2.
        {"1500-character line", std::string(1500, ';') + "\n\tbad\n", 1, "",
         "!E in.s(1): line longer than 1023 characters\n!E in.s(2): no such mnemonic 'bad'\n"},
        {"100000-character line", "\tnop\n" + std::string(100000, ';') + "\n\tbad\n", 1, "",
         "!E in.s(2): line longer than 1023 characters\n!E in.s(3): no such mnemonic 'bad'\n"},
        {"1024-character line", std::string(1024, ';') + "\n", 1, "",
         "!E in.s(1): line longer than 1023 characters\n"},
        {"1023-character line", std::string(1023, ';') + "\n\tbad\n", 1, "",
         "!E in.s(2): no such mnemonic 'bad'\n"},
    };
    for (const text_case& c : cases) {
        SCOPED_TRACE(c.what);
        run_result r = assemble(c.source);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        if (c.status == 0) {
            EXPECT_EQ(r.object, c.object);
            EXPECT_TRUE(r.has_listing);
        } else {
            expect_failed_cleanly(r, c.status);
        }
    }
}

// A line of 100,000 characters of statements is one line, too long: one error, and none of
// its pieces is assembled as a line of its own.
TEST(HostileInput, LongLineOfStatementsIsOneError) {
    std::string line;
    while (line.size() < 100000) line += "nop;";
    run_result r = assemble(line + "\n");
    EXPECT_EQ(r.err, "!E in.s(1): line longer than 1023 characters\n");
    expect_failed_cleanly(r, 1);
}

// A data list cut at the limit would put part of it in the area without a word.
TEST(HostileInput, LongDataLineIsRefusedNotCut) {
    std::string items = "1";
    for (int i = 1; i < 700; ++i) items += ",1";
    run_result r = assemble("\t.area d\n\t.byte " + items + "\n\tbad\n");
    EXPECT_EQ(r.err, "!E in.s(2): line longer than 1023 characters\n"
                     "!E in.s(3): no such mnemonic 'bad'\n");
    expect_failed_cleanly(r, 1);
}

TEST(HostileInput, TwelveErrorsStopTheRun) {
    std::string source;
    for (int i = 0; i < 12; ++i) source += "\tbad" + std::to_string(i) + "\n";
    run_result r = assemble(source);
    std::string want;
    for (int i = 0; i < 11; ++i)
        want += "!E in.s(" + std::to_string(i + 1) + "): no such mnemonic 'bad" + std::to_string(i) + "'\n";
    EXPECT_EQ(r.err, want + "Too many errors, exiting...\n");
    expect_failed_cleanly(r, 12);
}

// ---- long names ----

TEST(HostileInput, NameOf200CharactersIsCutTo128) {
    const std::string name(200, 'n');
    run_result r = assemble(name + "::\tnop\n\tjmp " + name + "\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.object, header(1, 1) + "A text size 3 flags 0\nS " + std::string(128, 'n') +
                            " Def0000\nT 00 00 40 8F FE\nR 00 00 00 00\n");
}

// A 5000-character label is a line too long, reported once.
TEST(HostileInput, NameOf5000CharactersInSource) {
    run_result r = assemble(std::string(5000, 'n') + "::\n\tnop\n");
    EXPECT_EQ(r.err, "!E in.s(1): line longer than 1023 characters\n");
    expect_failed_cleanly(r, 1);
}

// The define's name is cut to 128 characters; its text names the symbol it stands for.
TEST(HostileInput, NameOf5000CharactersInDefineOption) {
    scratch s;
    s.write("in.s", "seven: equ 7\n\t.area code\n\t.byte " + std::string(128, 'w') + "\n");
    run_result r = s.run({"-D", std::string(5000, 'w') + ":seven", "in.s"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.object, header(2, 0) + "A text size 0 flags 0\nA code size 1 flags 0\n"
                                       "T 00 00 07\nR 00 00 00 01\n");
}

// ---- nesting ----

TEST(HostileInput, ParenthesesAsDeepAsALineAllows) {
    // ".byte " and 508 pairs around one digit: 1023 characters, the longest line there is.
    const std::string deep = ".byte " + std::string(508, '(') + "1" + std::string(508, ')');
    ASSERT_EQ(deep.size(), 1023u);
    run_result r = assemble("\t.area code\n" + deep + "\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.object, header(2, 0) + "A text size 0 flags 0\nA code size 1 flags 0\n"
                                       "T 00 00 01\nR 00 00 00 01\n");

    // Never closed: a clear error, whatever the depth.
    run_result open = assemble("\t.area code\n\t.byte " + std::string(1000, '(') + "\n");
    EXPECT_NE(open.err.find("!E in.s(2): "), std::string::npos) << open.err;
    expect_failed_cleanly(open, 1);
}

std::string include_chain(const scratch& s, int files) {
    for (int i = 1; i <= files; ++i)
        s.write("i" + std::to_string(i) + ".inc",
                i < files ? ".include \"i" + std::to_string(i + 1) + ".inc\"\n" : "\tnop\n");
    return ".include \"i1.inc\"\n";
}

TEST(HostileInput, SixNestedIncludesAreAcceptedASeventhIsRefused) {
    {
        scratch s;
        s.write("in.s", include_chain(s, 6));
        run_result r = s.run({"in.s"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.object, header(1, 0) + "A text size 1 flags 0\nT 00 00 40\nR 00 00 00 00\n");
    }
    scratch s;
    s.write("in.s", include_chain(s, 7));
    run_result r = s.run({"in.s"});
    EXPECT_EQ(r.err, "!E i6.inc(1): too many include files\n");
    expect_failed_cleanly(r, 1);
}

TEST(HostileInput, IncludesThatCannotBeRead) {
    struct include_case {
        const char* what;
        std::string source;
        int status;
        std::string err;
    };
    const std::vector<include_case> cases = {
        {"a folder", ".include \"folder\"\n", 1,
         "!E in.s(1): file 'folder' not found in current directory or in include path(s)\n"},
        {"a device that never ends", ".include \"/dev/zero\"\n", 1,
         "!E in.s(1): file '/dev/zero' not found in current directory or in include path(s)\n"},
        // Opening a FIFO for reading would wait for a writer that never comes.
        {"a FIFO", ".include \"fifo\"\n", 1,
         "!E in.s(1): file 'fifo' not found in current directory or in include path(s)\n"},
        // Three includes of itself per level would multiply without end.
        {"the source itself", "\t.include \"in.s\"\n\t.include \"in.s\"\n\t.include \"in.s\"\n", 1,
         "!E in.s(1): recursive include of file 'in.s'\n!E in.s(2): recursive include of file "
         "'in.s'\n!E in.s(3): recursive include of file 'in.s'\n"},
        // Written beside its name and renamed only at the end: the name holds nothing yet.
        {"its own listing, not made yet", "\tnop\n.include \"in.lis\"\n", 1,
         "!E in.s(2): file 'in.lis' not found in current directory or in include path(s)\n"},
    };
    for (const include_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch s;
        s.mkdir("folder");
        ASSERT_EQ(mkfifo(s.at("fifo").c_str(), 0600), 0);
        s.write("in.s", c.source);
        run_result r = s.run({"in.s"});
        EXPECT_EQ(r.err, c.err);
        expect_failed_cleanly(r, c.status);
    }
}

TEST(HostileInput, MacroThatInvokesItself) {
    // Once per body: the nesting limit refuses the 65th level, once, in the last pass.
    run_result once = assemble(".macro m\n\tnop\n\tm\n.endm\n\tm\n");
    EXPECT_EQ(once.err, "Macro 'm' Line 2:\n!E in.s(5): macro expansions nested deeper than 64 levels\n");
    expect_failed_cleanly(once, 1);

    // Twice per body doubles with every level: the budgets stop the run in pass 0, at their
    // defaults, within about the time a source of a million lines takes. Lines that fail, one
    // at the first character and one deep in an expression, cost what they cost: the runs
    // stop alike.
    struct runaway_case {
        const char* what;
        std::string body;
        std::string err;
    };
    const std::string failing_lines = [] {
        std::string lines;
        for (int i = 0; i < 28; ++i) lines += "[\n";
        return lines;
    }();
    const std::vector<runaway_case> runaways = {
        {"nothing else", "", "!E in.s(5): macro expansions take more than 2097152 statements of work in one pass\n"},
        {"28 lines refused at their first character", failing_lines,
         "!E in.s(33): macro expansions take more than 2097152 statements of work in one pass\n"},
        {"a line that fails in its operand", "\tmov A, )\n",
         "!E in.s(6): macro expansions take more than 2097152 statements of work in one pass\n"},
    };
    for (const runaway_case& c : runaways) {
        SCOPED_TRACE(c.what);
        run_result twice = assemble(".macro m\n\tm\n\tm\n" + c.body + ".endm\n\tm\n");
        EXPECT_EQ(twice.err, c.err);
        expect_failed_cleanly(twice, 1);
    }
}

// The budgets of expansions and of their work grow with the source read, so a long source is
// never refused for its length, while a runaway from a few lines still stops at the fixed part
// (both lowered here, so the test stays quick).
TEST(HostileInput, ExpansionBudgetsGrowWithTheSource) {
    auto lowered = [](assembler_state& st) {
        st.expansion_limit = 1000;
        st.work_limit = 1L << 16;
    };
    std::string source = ".macro m(v)\n\tmov A, @v\n\tnop\n.endm\n";
    for (int i = 0; i < 3000; ++i) source += "\tm " + std::to_string(i % 200) + "\n";
    run_result many = assemble(source, lowered);
    run_result runaway = assemble(".macro m\n\tm\n\tm\n.endm\n\tm\n", lowered);
    std::string busy_body;
    for (int i = 0; i < 16; ++i) busy_body += "\tnop\n";
    run_result busy = assemble(".macro m\n\tm\n\tm\n" + busy_body + ".endm\n\tm\n", lowered);
    EXPECT_EQ(many.status, 0) << many.err;
    EXPECT_EQ(runaway.err, "!E in.s(5): more than 1000 macro expansions in one pass\n");
    expect_failed_cleanly(runaway, 1);
    EXPECT_EQ(busy.err, "!E in.s(21): macro expansions take more than 65536 statements of work in one pass\n");
    expect_failed_cleanly(busy, 1);
}

// A reference by name is searched among the macro's formals: a line that names the last of
// hundreds many times costs that many comparisons, and counts them. The same lines with one
// formal stay well within the budget.
TEST(HostileInput, NamedArgumentsAmongManyFormalsCountAsWork) {
    auto lowered = [](assembler_state& st) { st.work_limit = 1L << 16; };
    auto source = [](int formals) {
        std::string list, actuals, name;
        for (int i = 0; i < formals; ++i) {   // two-letter names: aa, ab, ...
            name = {static_cast<char>('a' + i / 26), static_cast<char>('a' + i % 26)};
            list += (i ? "," : "") + name;
            actuals += i ? ",1" : "1";
        }
        const std::string last = "@" + name;
        std::string line = "\tmov A, " + last;
        for (int i = 1; i < 100; ++i) line += "+" + last;
        std::string s = "\t.area code\n.macro m(" + list + ")\n" + line + "\n.endm\n";
        for (int i = 0; i < 100; ++i) s += "\tm " + actuals + "\n";
        return s;
    };
    run_result many = assemble(source(300), lowered);
    run_result one = assemble(source(1), lowered);
    EXPECT_EQ(many.err, "!E in.s(73): macro expansions take more than 65536 statements of work in one pass\n");
    expect_failed_cleanly(many, 1);
    EXPECT_EQ(one.status, 0) << one.err;
}

// ---- locations at the end of the 32-bit range ----

TEST(HostileInput, LargestLocationInAnAbsoluteArea) {
    const std::string area = "\t.area vec (abs)\n";
    struct org_case {
        const char* what;
        std::string source;
        std::string tail;   // the object after the header
    };
    const std::vector<org_case> cases = {
        {".blkb", area + "\t.blkb 0xFFFFFFFF\n", "A text size 0 flags 0\nA vec size FFFFFFFF flags C\n"},
        {".org", area + "\t.org 0xFFFFFFFF\n", "A text size 0 flags 0\nA vec size FFFFFFFF flags C\n"},
        // The byte at the last location is written with the address cut to 16 bits; the
        // location then wraps to 0.
        {".org and a byte", area + "\t.org 0xFFFFFFFF\n\t.byte 1\n",
         "A text size 0 flags 0\nA vec size 0 flags C\nT FF FF 01\nR 00 00 00 01\n"},
    };
    for (const org_case& c : cases) {
        SCOPED_TRACE(c.what);
        run_result r = assemble(c.source);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.object, header(2, 0) + c.tail);
    }
}

TEST(HostileInput, HundredThousandDistinctLabels) {
    std::string source;
    for (int i = 0; i < 100000; ++i) source += "L" + std::to_string(i) + ":\tnop\n";
    run_result r = assemble(source);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string head = header(1, 0) + "A text size 186A0 flags 0\n";
    EXPECT_EQ(r.object.substr(0, head.size()), head);
    EXPECT_EQ(std::count(r.listing.begin(), r.listing.end(), '\n'), 100000);
}

// ---- command line and outputs ----

TEST(HostileInput, ResponseFileThatNamesItself) {
    scratch s;
    s.write("in.s", "\tnop\n");
    s.write("self.rsp", "-c @self.rsp\n");
    run_result r = s.run({"@self.rsp", "in.s"});
    EXPECT_EQ(r.err, "response file self.rsp names itself\n");
    expect_failed_cleanly(r, 1);
}

TEST(HostileInput, UnwritableOutputFolder) {
    scratch s;
    s.write("in.s", "\tnop\n");
    s.write("plain", "a regular file, not a folder\n");
    run_result r = s.run({"-o", "plain/in.o", "in.s"}, "plain/in.o", "plain/in.lis");
    EXPECT_EQ(r.err, "!E in.s(0): cannot create output file plain/in.o\n\n");
    expect_failed_cleanly(r, 1);

    // The object can be created but the listing cannot: the object does not stay behind.
    s.mkdir("out.lis");
    run_result half = s.run({"-o", "out.o", "in.s"}, "out.o", "out.lis/none");
    EXPECT_EQ(half.err, "!E in.s(0): cannot open 'out.lis' for output\n");
    EXPECT_EQ(half.status, 1);
    EXPECT_FALSE(s.exists("out.o"));
}

}  // namespace
