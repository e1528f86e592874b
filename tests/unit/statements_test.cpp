// The statement processor and its directives, driven through whole source lines: labels and
// equ, the head rules, the dispatch and listing forms, data and storage directives, areas and
// the location counter, conditionals, sections and literals. Sources of several lines are run
// through passes 0 to 3 as the pass loop runs them, and the last pass is inspected.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace {

// What one source line left behind, copied right after it was assembled because the next line
// overwrites the listing fields in the state. The bytes are hex text with a blank between them,
// such as "01 02", and the string is empty when the line produced none.
struct line_result {
    std::string bytes;
    int form;
    uint32_t address;
};

// The two members cover different spans: lines are dropped and refilled in each pass, while
// messages run on from pass 0 to pass 3. A test that expects a message once is therefore also
// checking that the other passes stayed silent about it.
struct run_result {
    std::vector<line_result> lines;   // of the last pass
    std::string messages;             // everything printed on the standard error stream
};


// The state must be the one inside env, since begin_pass works on st while the lines go through
// env. Element i of the result belongs to source line i, because lines without bytes are stored
// too.
run_result run_passes(assembler_state& st, unit_env& env, std::initializer_list<const char*> source) {
    run_result result;
    testing::internal::CaptureStderr();
    for (int pass = 0; pass <= 3; ++pass) {
        begin_pass(st, pass);
        result.lines.clear();
        for (const char* line : source) {
            // Counted up before the line is assembled, so a message about the first source line
            // says test.s(1).
            ++st.line_number;
            st.macro_instr_count = 0;
            std::string bytes = env.assemble(line);
            result.lines.push_back({bytes, st.listing_form, st.listing_address});
        }
        // Selects the area that is already current, so that each pass ends with an area switch
        // even when the source has no directive for one.
        switch_area(st, st.dot->area);
    }
    std::fflush(stderr);
    result.messages = testing::internal::GetCapturedStderr();
    return result;
}

struct line_output {
    std::string bytes;
    std::string messages;
};

// Runs a line in whatever pass, area and location the environment is in, and leaves its effects
// for the next call. It neither begins a pass nor counts the line. Google Test allows one capture
// of standard error at a time, so this must not be called while a test holds its own capture.
line_output run_line(unit_env& env, const char* line) {
    testing::internal::CaptureStderr();
    std::string bytes = env.assemble(line);
    std::fflush(stderr);
    return {bytes, testing::internal::GetCapturedStderr()};
}

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// The error lines of the messages, without the data warnings of pass 0.
std::string errors(const std::string& messages) {
    std::string out;
    // The length adds one to keep the newline, so the lines come out as they were printed.
    // Warnings are passed over, which lets a test compare the result with an empty string although
    // pass 0 warned about data.
    for (size_t at = messages.find("!E "); at != std::string::npos; at = messages.find("!E ", at + 1))
        out += messages.substr(at, messages.find('\n', at) - at + 1);
    return out;
}

// The search resumes one character after a match, so overlapping matches count: "aa" occurs twice
// in "aaa".
int occurrences(const std::string& text, const char* part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// ---- the directive table ----

TEST(DirectiveRows, TableHoldsEveryWordWithItsCodeAndValue) {
    int rows = 0;
    while (directive_rows[rows].name) ++rows;
    // The order of the table matters as well as its size: rows 0 to 48 must lack the extension bit
    // and rows 49 to 54 must have it. A new word has to go into its own group, and both 49 and the
    // total have to follow.
    EXPECT_EQ(rows, 49 + 6);   // the language's, then its extensions
    for (int i = 0; i < rows; ++i)
        EXPECT_EQ((directive_rows[i].code & BUILTIN_EXTENSION) != 0, i >= 49) << directive_rows[i].name;

    struct row_case { const char* name; uint32_t code; uint32_t value; };
    // The attribute words share code 12 and their values are combined as bits. Value 12 of "abs"
    // already contains the 4 of "ovr", so naming both still gives 12, while "ram" with "ovr" gives
    // 32 + 4 = 36; the area tests rely on both sums. For the .blk words the value is the unit size
    // in bytes.
    constexpr row_case cases[] = {
        {"abs", 12, 12}, {"ovr", 12, 4}, {"ram", 12, 32}, {"rom", 12, 0}, {"ds", 7, 0},
        {".blk", 9, 1}, {".blkw", 9, 2}, {".dbend", 109, 0}, {"cpu", 115, 0}, {"dwl", 117, 0},
        {".endliteral", 133, 0},
    };
    for (const row_case& c : cases) {
        const builtin_row* found = nullptr;
        // The scan goes on after a match, so if a name stood in the table twice the later row
        // would be the one compared.
        for (const builtin_row* r = directive_rows; r->name; ++r)
            if (std::strcmp(r->name, c.name) == 0) found = r;
        ASSERT_NE(found, nullptr) << c.name;
        EXPECT_EQ(found->code, c.code) << c.name;
        EXPECT_EQ(found->value, c.value) << c.name;
    }
}

TEST(Statement, DirectivesAndMnemonicsMatchInAnyCaseWithOrWithoutTheDot) {
    unit_env env;
    for (const char* line : {".BYTE 1", "byte 1", ".Byte 1", "db 1"})
        EXPECT_EQ(env.assemble(line), "01") << line;
    EXPECT_EQ(env.assemble("NOP"), env.assemble("nop"));
    EXPECT_EQ(env.assemble("Nop"), "40");
}

// ---- labels and equ ----

TEST(Labels, LabelFormsDefineMoveAndExport) {
    unit_env env;
    assembler_state& st = env.st;
    // The two nops take one byte each, which puts loop at 0, entry at 1 and the last label at 2.
    // The equ lines and the refused fourth line do not move the location.
    run_result r = run_passes(st, env, {"loop: nop", "entry:: nop", "x: equ 5", "x equ 5",
                                    "  ; comment", "y:: equ 7", "only:"});
    symbol* loop = symbol_find(st, "loop");
    symbol* entry = symbol_find(st, "entry");
    ASSERT_TRUE(loop && entry);
    EXPECT_EQ(loop->value, 0u);
    EXPECT_EQ(entry->value, 1u);
    // Comparing with the head of the list works because this source opens no further area; a new
    // area is put at the head.
    EXPECT_EQ(loop->area, st.area_list);
    EXPECT_FALSE(loop->flags & SYM_GLOBAL);
    EXPECT_TRUE(entry->flags & SYM_GLOBAL);

    symbol* x = symbol_find(st, "x");
    ASSERT_TRUE(x);
    EXPECT_EQ(x->value, 5u);
    // A null area marks a plain number, as opposed to loop, whose value is a location within an
    // area.
    EXPECT_EQ(x->area, nullptr);
    EXPECT_TRUE(x->flags & SYM_EQU);
    EXPECT_FALSE(x->flags & SYM_GLOBAL);
    symbol* y = symbol_find(st, "y");
    ASSERT_TRUE(y);
    EXPECT_EQ(y->flags & (SYM_EQU | SYM_GLOBAL), SYM_EQU | SYM_GLOBAL);   // "y:: equ" exports

    EXPECT_EQ(r.lines[0].bytes, "40");
    EXPECT_EQ(r.lines[0].form, LIST_CODE);
    EXPECT_EQ(r.lines[2].form, LIST_ADDRESS);
    // For an equ line the listing address is the value assigned, 5, and not the current location,
    // which is 2 at that point.
    EXPECT_EQ(r.lines[2].address, 5u);
    // Without the colon x is the statement word.
    EXPECT_EQ(occurrences(r.messages, "no such mnemonic 'x'"), 1) << r.messages;
    EXPECT_EQ(r.lines[3].form, LIST_CODE);
    // A comment line keeps the form of the line before, with the current location.
    EXPECT_EQ(r.lines[4].form, LIST_CODE);
    EXPECT_EQ(r.lines[4].address, 2u);
    EXPECT_EQ(r.lines[6].form, LIST_ADDRESS);
    EXPECT_EQ(r.lines[6].address, 2u);
    EXPECT_EQ(occurrences(r.messages, "!E"), 1) << r.messages;
}

TEST(Labels, DoubleDefinitionAndChangedAddressAreReportedInTheLastPass) {
    unit_env env;
    assembler_state& st = env.st;
    run_result r = run_passes(st, env, {"a: nop", "a: nop"});
    // Two messages, one for each line that defines a. Reports from more than one pass would raise
    // the count.
    EXPECT_EQ(occurrences(r.messages, "multiple definitions of symbol 'a'"), 2) << r.messages;
    // After pass 2 the label holds the second location; the first definition disagrees.
    EXPECT_TRUE(contains(r.messages, "test.s(1): symbol 'a': address changed at phase 3: "
                                     "old 0001 text new 0000 text at line 1"))
        << r.messages;
    EXPECT_EQ(occurrences(r.messages, "address changed"), 1);
}

TEST(Labels, LastEquWinsWithoutMessage) {
    unit_env env;
    assembler_state& st = env.st;
    // Entering pass 3, x still holds the 2 that pass 2 left. The first .byte gives 01 because the
    // first equ assigns again when its line is reached, so the value depends on the place in the
    // source.
    run_result r = run_passes(st, env, {"x: equ 1", ".byte x", "x: equ 2", ".byte x"});
    EXPECT_EQ(r.lines[1].bytes, "01");
    EXPECT_EQ(r.lines[3].bytes, "02");
    EXPECT_EQ(errors(r.messages), "");
}

TEST(Labels, EquOfAnExternalIsRefusedAndKeepsOnlyTheOffset) {
    unit_env env;
    assembler_state& st = env.st;
    // The name ext has no definition, so the expression is an external symbol plus 2. After the
    // refusal x is still an equ symbol, but as a plain number with the external part dropped.
    run_result r = run_passes(st, env, {"x: equ ext + 2"});
    EXPECT_TRUE(contains(r.messages, "cannot equate 'x' to external symbol 'ext'")) << r.messages;
    symbol* x = symbol_find(st, "x");
    ASSERT_TRUE(x);
    EXPECT_EQ(x->type, S_USER);
    EXPECT_EQ(x->area, nullptr);
    EXPECT_EQ(x->value, 2u);
    EXPECT_TRUE(x->flags & SYM_EQU);
}

TEST(Labels, DotCannotBeALabel) {
    unit_env env;
    assembler_state& st = env.st;
    run_result r = run_passes(st, env, {".: nop"});
    EXPECT_TRUE(contains(r.messages, "cannot assign to dot '.'")) << r.messages;
}

TEST(Labels, LabelMovesWithTheCodeBeforeItAndSetsTheDrift) {
    unit_env env;
    assembler_state& st = env.st;
    begin_pass(st, 0);
    env.assemble("here: nop");
    // Pass 1 is given two more nops than pass 0, so the label moves from 0 to 2. The drift is the
    // old value minus the new one, 0 - 2 = -2; a label that moved down would give a positive
    // drift.
    begin_pass(st, 1);
    env.assemble("nop");
    env.assemble("nop");
    env.assemble("here: nop");
    symbol* here = symbol_find(st, "here");
    ASSERT_TRUE(here);
    EXPECT_EQ(here->value, 2u);
    EXPECT_EQ(st.label_drift, -2);
}

TEST(Labels, OrdinaryLabelsOwnTemporaryLabelsEquDoesNot) {
    unit_env env;
    assembler_state& st = env.st;
    begin_pass(st, 0);
    env.assemble("first: nop");
    EXPECT_EQ(st.temp_scope, symbol_find(st, "first"));
    env.assemble("k: equ 3");
    EXPECT_EQ(st.temp_scope, symbol_find(st, "first"));
    // A temporary label belongs to the ordinary label before it and must not become the owner
    // itself, or the temporary labels after it would fall into a different scope.
    env.assemble(".1: nop");
    EXPECT_EQ(st.temp_scope, symbol_find(st, "first"));
}

// ---- the head of a line ----

TEST(Head, CharactersBelowAtArePassedOverOthersEndTheLine) {
    unit_env env;
    struct head_case { const char* line; const char* bytes; const char* message; };
    // Digits, '#', '(', '=', ')' and ':' sort below '@' and are skipped, so "1: nop" is a nop and
    // not a label. '[' and '@' itself are not below it and stop the line. One label is taken per
    // line, which leaves b as the statement word in "a: b: nop". Trailing text after an
    // instruction is reported, yet the byte is still emitted. A null message means the line must
    // print nothing.
    const head_case cases[] = {
        {"1: nop", "40", nullptr},
        {"# nop", "40", nullptr},
        {"(=) nop", "40", nullptr},
        {"[ nop", "", "letter expected but got ["},
        {"@x nop", "", "letter expected but got @"},
        {"nop extra", "40", "Extraneous character 'e'"},
        {"nop ; comment", "40", nullptr},
        {".byte 1 2", "01", nullptr},   // directives do not look past their operands
        {"a: b: nop", "", "no such mnemonic 'b'"},
        {"frob 1", "", "no such mnemonic 'frob'"},
        {"abs", "", "unknown operator"},   // an attribute word takes the instruction path
    };
    for (const head_case& c : cases) {
        line_output got = run_line(env, c.line);
        EXPECT_EQ(got.bytes, c.bytes) << c.line;
        if (c.message)
            EXPECT_TRUE(contains(got.messages, c.message)) << c.line << ": " << got.messages;
        else
            EXPECT_EQ(got.messages, "") << c.line;
    }
}

TEST(Head, EmptyAndCommentLinesKeepThePreviousForm) {
    unit_env env;
    assembler_state& st = env.st;
    env.assemble(".area code");
    EXPECT_EQ(st.listing_form, LIST_SOURCE);
    for (const char* line : {"", "   ", "; note", "// note"}) {
        env.assemble(line);
        EXPECT_EQ(st.listing_form, LIST_SOURCE) << line;
    }
    env.assemble(".byte 1");
    EXPECT_EQ(st.listing_form, LIST_CODE);
    env.assemble("");
    EXPECT_EQ(st.listing_form, LIST_CODE);
    // The form is carried over from the line before, but the address is fresh: the .byte moved the
    // location from 0 to 1 and the empty line shows 1.
    EXPECT_EQ(st.listing_address, 1u);
}

// ---- small directives ----

TEST(SmallDirectives, ModuleCpuAndExportActAsTheyShould) {
    // Pass 0 is needed here because the module name is taken in that pass; the second directive
    // then replaces the first name.
    unit_env env(0);
    assembler_state& st = env.st;
    env.assemble(".module first");
    env.assemble("module second");
    EXPECT_STREQ(st.module_name, "second");
    EXPECT_EQ(st.listing_form, LIST_SOURCE);

    // The operand is compared with regard to case although the directive word is not, so "lmm"
    // leaves the model as it was and "LMM" switches it.
    env.assemble("cpu lmm");
    EXPECT_FALSE(st.large_model);
    env.assemble("cpu LMM");
    EXPECT_TRUE(st.large_model);
    EXPECT_EQ(st.listing_form, LIST_CODE);

    env.assemble(".export a, b ,c");
    for (const char* name : {"a", "b", "c"}) {
        symbol* sym = symbol_find(st, name);
        ASSERT_TRUE(sym) << name;
        EXPECT_TRUE(sym->flags & SYM_GLOBAL) << name;
    }
    EXPECT_EQ(st.listing_form, LIST_SOURCE);

    st.pass = 3;   // .module acts in pass 0 only
    env.assemble(".module late");
    EXPECT_STREQ(st.module_name, "second");
    line_output got = run_line(env, ".export 5");
    EXPECT_TRUE(contains(got.messages, "identifier expected, but got character: 5"));
}

TEST(SmallDirectives, LineSetsNumberAndFileName) {
    unit_env env;
    assembler_state& st = env.st;
    env.assemble(".line 100");
    // The number is stored exactly as written. A caller that counts before each line, as
    // run_passes does, gives the line after it 101.
    EXPECT_EQ(st.line_number, 100);
    EXPECT_STREQ(st.file_name, "test.s");
    // Text after the closing quote is ignored. In the next case the quote is never closed and the
    // name runs to the end of the line.
    env.assemble(".line 7 \"src/main.c\" more");
    EXPECT_EQ(st.line_number, 7);
    EXPECT_STREQ(st.file_name, "src/main.c");
    env.assemble(".line 8 \"open");
    EXPECT_STREQ(st.file_name, "open");
    EXPECT_EQ(st.listing_form, LIST_CODE);
    // Without a number the quote is the character the number reader was given: no name.
    env.assemble(".line \"other.c\"");
    EXPECT_EQ(st.line_number, 8);
    EXPECT_STREQ(st.file_name, "open");
}

// ---- data and storage ----

TEST(Data, DirectivesEmitTheirBytes) {
    unit_env env;
    assembler_state& st = env.st;
    struct data_case { const char* line; const char* bytes; };
    // Words and longs are stored high byte first, dwl and dsu low byte first. Values are cut to
    // the item size: 0x1FF gives FF, and dwl keeps 0x3456 of 0x123456. '>' takes the high byte, so
    // >0x1234 is 12. The first character after .ascii, .asciz or ds is the delimiter, even ';',
    // which would otherwise begin a comment. Floats are IEEE singles: -2.5 is -1.25 times 2,
    // giving C0 20 00 00, and a value out of range becomes infinity.
    constexpr data_case cases[] = {
        {".byte 1, 0x41, 'a', >0x1234", "01 41 61 12"},
        {".db 0x1FF", "FF"},
        {".word 0x1234", "12 34"},
        {".dw 1, 2", "00 01 00 02"},
        {"dwl 0x1234", "34 12"},
        {"dwl 0x123456", "56 34"},
        {".long 0x102", "00 00 01 02"},
        {".long -1, 2", "FF FF FF FF 00 00 00 02"},
        {".asciz /ab/", "61 62 00"},
        {".ascii \"a\\n\"", "61 0A"},
        {"ds ;a;", "61"},
        {"dsu \"ab\"", "61 00 62 00"},
        {".df 1.0", "3F 80 00 00"},
        {".df -2.5, 0.1", "C0 20 00 00 3D CC CC CD"},
        {".df 1.5f, .5, 5., 1e5", "3F C0 00 00 3F 00 00 00 40 A0 00 00 47 C3 50 00"},
        {".df 1 . 5", "3F C0 00 00"},             // blanks inside an item are dropped
        {".df 1e39", "7F 80 00 00"},              // beyond the largest single
        {".df -3.4028235e38", "FF 7F FF FF"},
    };
    for (const data_case& c : cases) {
        line_output got = run_line(env, c.line);
        EXPECT_EQ(got.bytes, c.bytes) << c.line;
        EXPECT_EQ(got.messages, "") << c.line;
        EXPECT_EQ(st.listing_form, LIST_CODE) << c.line;
    }
}

TEST(Data, InvalidFloatItemsAreReportedWithTheWholeLine) {
    unit_env env;
    struct float_case { const char* line; const char* bytes; int errors; };
    // A bad item does not end the list. An item that starts like a number is reported and still
    // emitted as far as the conversion gets: "1.2.3" gives 1.2, which is 3F 99 99 9A. The
    // parenthesized item and the 33-digit one are reported and emit nothing, and the items after
    // them follow as usual.
    constexpr float_case cases[] = {
        {".df 1.5 ; half", "3F C0 00 00", 1},               // no comment inside the list
        {".df 1.2.3, 4.0", "3F 99 99 9A 40 80 00 00", 1},
        {".df (1), 2.0", "40 00 00 00", 1},                 // skipped to its comma
        {".df 1.0, 123456789012345678901234567890123, 2.0", "3F 80 00 00 40 00 00 00", 1},
        {".df 0x10", "41 80 00 00", 1},                     // the conversion reads hex
    };
    for (const float_case& c : cases) {
        line_output got = run_line(env, c.line);
        EXPECT_EQ(got.bytes, c.bytes) << c.line;
        // The message quotes the source line in full, so the expected text is built from the line
        // and not from the item at fault.
        std::string expected = std::string("Invalid float number in ") + c.line;
        EXPECT_EQ(occurrences(got.messages, expected.c_str()), c.errors) << got.messages;
    }
}

TEST(Data, FloatNameItemsAreWholeExpressions) {
    unit_env env;
    assembler_state& st = env.st;
    begin_pass(st, 0);
    env.assemble("five: equ 5");
    // The pass is set directly, without begin_pass, so that bytes are kept while the definition
    // from pass 0 stays in place.
    st.pass = 3;
    // An item that starts with a name becomes a two-byte integer word and not a four-byte float,
    // even when its value is a number.
    EXPECT_EQ(env.assemble(".df five"), "00 05");
    // Read again from the item's first character, whatever blanks stand around it; the sign
    // marks the item as no number, but the expression is still assembled.
    line_output got = run_line(env, ".df   five + 1 , 2.0");
    EXPECT_EQ(got.bytes, "00 06 40 00 00 00");
    EXPECT_EQ(occurrences(got.messages, "Invalid float number in"), 1) << got.messages;
    // The comma promises another item, so the empty rest is an error, but the bytes of 1.0 are
    // already out. A leading comma, tried below, ends the line before anything is emitted and the
    // 1.0 after it is lost.
    got = run_line(env, ".df 1.0,");
    EXPECT_EQ(got.bytes, "3F 80 00 00");
    EXPECT_TRUE(contains(got.messages, "missing operand")) << got.messages;
    got = run_line(env, ".df , 1.0");
    EXPECT_EQ(got.bytes, "");
    EXPECT_TRUE(contains(got.messages, "illegal operand")) << got.messages;
}

TEST(Data, IsValidFloatFollowsItsCounters) {
    struct float_form { const char* text; bool valid; };
    // The check is looser than a float grammar: "1-2" passes with its sign in the middle. Without
    // an exponent a second sign fails, with one "-1e-5" may have two. An exponent needs digits and
    // takes no point, and the suffix f may stand once, at the end.
    constexpr float_form cases[] = {
        {"1", true},      {"-1.5", true},   {".5", true},       {"5.", true},
        {"1e5", true},    {"1.5e-3", true}, {"-2.5E+10", true}, {"1.5f", true},
        {"1-2", true},    {"-1e-5", true},
        {"1.2.3", false}, {"1e", false},    {"1e5.5", false},   {"+-1", false},
        {"1.5ff", false}, {"1f5", false},   {"1e.5", false},    {"1e5e5", false},
        {"--1e5", false}, {"1e--5", false}, {"1x", false},      {"1.5;half", false},
    };
    for (const float_form& c : cases) EXPECT_EQ(is_valid_float(c.text), c.valid) << c.text;
}

TEST(Data, TextAndBlockEdges) {
    unit_env env;
    assembler_state& st = env.st;
    line_output got = run_line(env, ".ascii");
    EXPECT_EQ(got.bytes, "");
    EXPECT_TRUE(contains(got.messages, "character expected")) << got.messages;
    got = run_line(env, ".ascii \"ab");
    EXPECT_EQ(got.bytes, "61 62");
    EXPECT_TRUE(contains(got.messages, "input expected")) << got.messages;

    // The text directives above have already moved the location, so the steps are checked relative
    // to it: 3 words add 6, then 2 + 1 bytes make 9, and -4 goes back to 5. Storage directives
    // return no bytes.
    uint32_t before = st.dot->value;
    EXPECT_EQ(env.assemble(".blkw 3"), "");
    EXPECT_EQ(st.dot->value, before + 6);
    env.assemble(".blkb 2");
    env.assemble(".blk 1");
    EXPECT_EQ(st.dot->value, before + 9);
    env.assemble(".blk -4");
    EXPECT_EQ(st.dot->value, before + 5);
    EXPECT_EQ(st.listing_form, LIST_CODE);
}

TEST(Data, GuardsEndTheRunWithoutAreaOrInRam) {
    unit_env env(0);
    assembler_state& st = env.st;
    // With no area selected, data, instructions, storage, .org and .dbfile must each stop the run.
    // The stop arrives as an exception, which lets one test go through all five.
    st.dot->area = nullptr;
    testing::internal::CaptureStderr();
    for (const char* line : {".byte 1", "nop", ".blk 4", ".org 5", ".dbfile x.c"}) {
        try {
            env.assemble(line);
            // Reached when nothing was thrown. This failure is not fatal, so the remaining lines
            // are still tried.
            ADD_FAILURE() << line << " did not stop the run";
        } catch (const run_stop& stop) {
            EXPECT_EQ(stop.status, 1) << line;
        }
    }
    std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(occurrences(messages, "test.s(0): no .area before data definition"), 5) << messages;

    switch_area(st, st.area_list);
    env.assemble(".area buf (ram)");
    testing::internal::CaptureStderr();
    EXPECT_THROW(env.assemble(".byte 1"), run_stop);
    EXPECT_THROW(env.assemble("nop"), run_stop);
    // Reserving space in a RAM area is allowed; the guard concerns initial contents, and the large
    // model chosen on the next line lifts it.
    EXPECT_NO_THROW(env.assemble(".blk 4"));
    env.assemble("cpu LMM");
    EXPECT_EQ(env.assemble(".byte 1"), "");   // accepted (pass 0 keeps no bytes)
    // The 4 reserved bytes plus the one accepted byte. The two refused lines stopped before they
    // moved the location, and pass 0 advances it even though it returns no bytes.
    EXPECT_EQ(st.dot->value, 5u);
    messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(occurrences(messages, "cannot initialize RAM area"), 2) << messages;
}

TEST(Data, WarningInTheTextAreaInPassZeroOutsideLiterals) {
    unit_env env(0);
    assembler_state& st = env.st;
    const std::string warning =
        "!W test.s(0): directive creating data may not be compatible with Code Compression \n"
        "  and other advanced technologies\n.";
    // Data and storage both draw the warning, while an instruction and an alignment do not,
    // although .even can move the location as well.
    line_output got = run_line(env, ".byte 1");
    EXPECT_EQ(got.messages, warning);
    got = run_line(env, ".blk 2");
    EXPECT_EQ(got.messages, warning);
    EXPECT_EQ(run_line(env, "nop").messages, "");
    EXPECT_EQ(run_line(env, ".even").messages, "");
    env.assemble(".literal");
    EXPECT_EQ(run_line(env, "tbl: .byte 1").messages, "");
    // Closes the literal by hand, so that the next data lines are judged by their area alone.
    st.open_literal = nullptr;
    env.assemble(".TEXT");   // another area, named alike but for the case
    EXPECT_EQ(run_line(env, ".word 1").messages, warning);
    env.assemble(".area other");
    EXPECT_EQ(run_line(env, ".word 1").messages, "");
    st.pass = 3;
    switch_area(st, area_find(st, "text"));
    EXPECT_EQ(run_line(env, ".word 1").messages, "");
    // Warnings leave the error count untouched.
    EXPECT_EQ(st.error_count, 0);
}

// ---- areas and the location counter ----

TEST(Areas, SelectionCreatesOnceAndKeepsTheFirstAttributes) {
    unit_env env;
    assembler_state& st = env.st;
    line_output got = run_line(env, ".area vectors (abs)");
    area_record* vectors = st.dot->area;
    ASSERT_TRUE(vectors);
    EXPECT_STREQ(vectors->name, "vectors");
    EXPECT_EQ(vectors->flags, 12);
    EXPECT_EQ(vectors->index, 1);
    // A new area goes to the head of the list, while its index counts up from the first area,
    // which has 0.
    EXPECT_EQ(st.area_list, vectors);
    EXPECT_EQ(st.listing_form, LIST_SOURCE);
    EXPECT_EQ(got.messages, "");

    EXPECT_EQ(run_line(env, ".area vectors").messages, "");
    // Repeating an area is accepted when it names no attributes or when they add up to the stored
    // flags: 12 combined with 4 is still 12. "rel" gives something else, so it is reported, the
    // first flags stay, and the area is selected all the same.
    EXPECT_EQ(run_line(env, ".area vectors (ABS, OVR)").messages, "");
    got = run_line(env, ".area vectors (rel)");
    EXPECT_TRUE(contains(got.messages, "multiple definitions of area 'vectors'"));
    EXPECT_EQ(vectors->flags, 12);
    EXPECT_EQ(st.dot->area, vectors);

    env.assemble("area buf (ram, ovr)");
    EXPECT_EQ(st.dot->area->flags, 36);
    EXPECT_EQ(st.dot->area->index, 2);

    // An unknown attribute word is reported but does not prevent the area from being created and
    // selected. A missing parenthesis, tried next, does: the current area stays and no record is
    // made.
    got = run_line(env, ".area odd (foo, rom)");
    EXPECT_TRUE(contains(got.messages, "undefined mnemonic foo")) << got.messages;
    EXPECT_STREQ(st.dot->area->name, "odd");

    area_record* current = st.dot->area;
    got = run_line(env, ".area broken (abs");
    EXPECT_TRUE(contains(got.messages, ") expected")) << got.messages;
    EXPECT_EQ(st.dot->area, current);
    EXPECT_EQ(area_find(st, "broken"), nullptr);

    got = run_line(env, ".area");
    EXPECT_TRUE(contains(got.messages, "identifier expected, but got character:"));
}

TEST(Areas, TextAndDataNameTheirAreaAsWritten) {
    unit_env env;
    assembler_state& st = env.st;
    area_record* text = st.dot->area;
    // Area names are told apart by case although the directive word is not, so this opens a second
    // area beside "text".
    env.assemble(".TEXT");
    EXPECT_STREQ(st.dot->area->name, "TEXT");
    EXPECT_NE(st.dot->area, text);
    env.assemble("text");
    EXPECT_EQ(st.dot->area, text);

    // Each line that selects "data" has an area of its own, found again by its line.
    st.line_number = 4;
    env.assemble(".data");
    area_record* first = st.dot->area;
    st.line_number = 9;
    env.assemble(".data");
    area_record* second = st.dot->area;
    EXPECT_NE(first, second);
    EXPECT_EQ(first->data_line, 4);
    EXPECT_EQ(second->data_line, 9);
    EXPECT_EQ(second->index, first->index + 1);
    st.line_number = 4;
    env.assemble(".data");
    EXPECT_EQ(st.dot->area, first);
}

TEST(Areas, LeavingAndReenteringKeepsTheLocation) {
    unit_env env;
    assembler_state& st = env.st;
    env.assemble(".area a");
    env.assemble(".blk 7");
    env.assemble(".area b");
    EXPECT_EQ(st.dot->value, 0u);
    env.assemble(".area a");
    EXPECT_EQ(st.dot->value, 7u);

    env.assemble(".area v (abs)");
    env.assemble(".org 0x100");
    EXPECT_EQ(env.assemble(".byte 1, 2"), "01 02");
    // Moving back does not shrink the area. The highest location reached is 0x100 + 2 = 0x102, and
    // that is the size kept on leaving; coming back resumes there and not at 0x11, where the last
    // byte ended.
    env.assemble(".org 0x10");
    EXPECT_EQ(st.listing_form, LIST_SOURCE);
    env.assemble(".byte 3");
    EXPECT_EQ(st.dot->value, 0x11u);
    env.assemble(".area a");
    area_record* v = area_find(st, "v");
    EXPECT_EQ(v->size, 0x102u);
    env.assemble(".area v");
    EXPECT_EQ(st.dot->value, 0x102u);

    env.assemble(".area a");
    line_output got = run_line(env, ".org 0x40");
    EXPECT_TRUE(contains(got.messages, "cannot use .org in relocatable area"));
    // The refused .org leaves the location at 7, where .area a had resumed.
    EXPECT_EQ(st.dot->value, 7u);
}

TEST(Areas, EvenAndOddAlign) {
    unit_env env;
    assembler_state& st = env.st;
    struct align_case { const char* line; uint32_t from; uint32_t to; };
    // Alignment moves the location by one at most, and not at all when it already has the wanted
    // parity; 0 counts as even.
    constexpr align_case cases[] = {
        {".even", 5, 6}, {".even", 6, 6}, {".odd", 6, 7}, {".odd", 7, 7}, {"even", 0, 0},
    };
    for (const align_case& c : cases) {
        st.dot->value = c.from;
        env.assemble(c.line);
        EXPECT_EQ(st.dot->value, c.to) << c.line << " at " << c.from;
        EXPECT_EQ(st.listing_form, LIST_SOURCE);
    }
}

TEST(Areas, SelectionInsideAnIncludeFileIsRemembered) {
    unit_env env;
    assembler_state& st = env.st;
    area_record* text = st.dot->area;
    // Pretends that an include file is open; no file is read. The area remembered is the one left
    // by the latest selection, so the second .area replaces "text" with "inc".
    st.include_count = 1;
    env.assemble(".area inc");
    EXPECT_TRUE(st.include_area_switched);
    EXPECT_EQ(st.include_restore_area, text);
    env.assemble(".area inc2");
    EXPECT_EQ(st.include_restore_area, area_find(st, "inc"));
}

// ---- conditional assembly ----

TEST(Conditionals, BranchesAndNesting) {
    unit_env env;
    assembler_state& st = env.st;
    struct if_case { std::initializer_list<const char*> source; const char* bytes; };
    // In the third source the inner .if 1 lies in a skipped part: it is counted so that its .endif
    // pairs up, but it cannot turn assembly back on, nor can its .else. The fourth shows that
    // skipped lines are not parsed, since an unknown word, '[' and '@' would otherwise be
    // reported.
    const if_case cases[] = {
        {{".if 0", ".byte 1", ".else", ".byte 2", ".endif", ".byte 3"}, "02 03"},
        {{".if 1", ".byte 1", ".else", ".byte 2", ".endif"}, "01"},
        {{".if 0", ".if 1", ".byte 1", ".else", ".byte 2", ".endif", ".endif", ".byte 3"}, "03"},
        {{"IF 2 - 2", "frob", "x: .byte 1", "[", "@", ".byte 2", "endif", ".byte 3"}, "03"},
    };
    for (const if_case& c : cases) {
        run_result r = run_passes(st, env, c.source);
        std::string all;
        for (const line_result& l : r.lines)
            if (!l.bytes.empty()) all += (all.empty() ? "" : " ") + l.bytes;
        EXPECT_EQ(all, c.bytes);
        EXPECT_EQ(errors(r.messages), "");
        // Both counters must return to zero, or the next source in the table would start inside a
        // conditional.
        EXPECT_EQ(st.if_depth, 0);
        EXPECT_EQ(st.if_skip, 0);
    }
    // Skipped lines and the directives themselves are listed as source; a skipped label is
    // not defined.
    run_result r = run_passes(st, env, {".if 0", "skipped: nop", ".endif"});
    for (const line_result& l : r.lines) EXPECT_EQ(l.form, LIST_SOURCE);
    EXPECT_EQ(symbol_find(st, "skipped"), nullptr);
}

TEST(Conditionals, DepthLimitAndUnmatchedDirectives) {
    unit_env env;
    assembler_state& st = env.st;
    for (int i = 0; i < 10; ++i) env.assemble(".if 1");
    EXPECT_EQ(st.if_depth, 10);
    // The eleventh level is refused as a whole: neither the depth nor the skip count changes,
    // although the condition is false. Ten .endif lines therefore still balance the ten accepted
    // levels.
    line_output got = run_line(env, ".if 0");
    EXPECT_TRUE(contains(got.messages, "too many nested .if"));
    EXPECT_EQ(st.if_depth, 10);
    EXPECT_EQ(st.if_skip, 0);
    for (int i = 0; i < 10; ++i) env.assemble(".endif");
    EXPECT_EQ(run_line(env, ".endif").messages.find("unmatched .endif") != std::string::npos, true);
    EXPECT_EQ(st.if_depth, 0);

    // A second .else in one level is reported; the .endif repairs the count.
    run_result r = run_passes(st, env, {".if 1", ".else", ".else", ".byte 5", ".endif", ".byte 6"});
    EXPECT_EQ(occurrences(r.messages, "unmatched .else"), 1) << r.messages;
    EXPECT_EQ(r.lines[3].bytes, "");
    EXPECT_EQ(r.lines[5].bytes, "06");

    // A stray .else skips everything after it, .endif included.
    r = run_passes(st, env, {".else", ".byte 1", ".endif"});
    EXPECT_EQ(occurrences(r.messages, "unmatched .else"), 1) << r.messages;
    EXPECT_EQ(r.lines[1].bytes, "");
    EXPECT_EQ(st.if_skip, -1);
}

// ---- sections and literals ----

TEST(Sections, BracketSymbolsAreGlobalAtTheirLocations) {
    unit_env env;
    assembler_state& st = env.st;
    // The first label after .section supplies the name for both bracket symbols. nop and ret take
    // one byte each, which puts the end symbol at 2. With instructions alone there is no data
    // warning either, so the messages must be completely empty.
    run_result r = run_passes(st, env, {".section", "fast: nop", "ret", ".endsection"});
    EXPECT_EQ(r.messages, "");
    symbol* begin = symbol_find(st, "$sb$fast");
    symbol* end = symbol_find(st, "$se$fast");
    ASSERT_TRUE(begin && end);
    EXPECT_EQ(begin->value, 0u);
    EXPECT_EQ(end->value, 2u);
    EXPECT_TRUE(begin->flags & SYM_GLOBAL);
    EXPECT_TRUE(end->flags & SYM_GLOBAL);
    EXPECT_EQ(st.open_section, nullptr);
    EXPECT_EQ(r.lines[0].form, LIST_CODE);
    EXPECT_EQ(r.lines[3].form, LIST_CODE);
}

TEST(Sections, Messages) {
    unit_env env;
    assembler_state& st = env.st;
    run_result r = run_passes(st, env, {".section", ".endsection"});
    EXPECT_TRUE(contains(r.messages, "test.s(2): .SECTION was not followed by a label"));
    EXPECT_TRUE(contains(r.messages, "test.s(2): .ENDSECTION has no matching .SECTION"));

    r = run_passes(st, env, {".section", "empty:", ".endsection"});
    EXPECT_TRUE(contains(r.messages, "No code between .SECTION empty and .ENDSECTION"));

    // A second .section reports the one still open and gives it no end symbol, while the second
    // section is closed normally.
    r = run_passes(st, env, {".section", "first: nop", ".section", "second: nop", ".endsection"});
    EXPECT_TRUE(contains(r.messages, ".SECTION first has no .ENDSECTION")) << r.messages;
    EXPECT_EQ(symbol_find(st, "$se$first"), nullptr);
    EXPECT_NE(symbol_find(st, "$se$second"), nullptr);

    r = run_passes(st, env, {".literal", "tbl:", ".endliteral"});
    EXPECT_TRUE(contains(r.messages, "No data declared between .LITERAL tbl and .ENDLITERAL"));
    r = run_passes(st, env, {".literal", "; a comment keeps it pending", "nop", ".endliteral"});
    EXPECT_TRUE(contains(r.messages, "test.s(3): .LITERAL was not followed by a label"));
    EXPECT_TRUE(contains(r.messages, ".ENDLITERAL has no matching .LITERAL"));
    r = run_passes(st, env, {".literal", "t1: .byte 1", ".literal", "t2: .byte 2", ".endliteral"});
    EXPECT_TRUE(contains(r.messages, ".LITERAL t1 has no .ENDLITERAL")) << r.messages;
}

TEST(Sections, OneLabelOpensASectionAndALiteral) {
    unit_env env;
    assembler_state& st = env.st;
    // Both directives wait for a label at the same time and "both" satisfies the two at once. They
    // are closed in the order literal, then section, and the literal ends at 1, just past its
    // single byte.
    run_result r = run_passes(st, env, {".literal", ".section", "both: .byte 1", ".endliteral",
                                    ".endsection"});
    EXPECT_EQ(errors(r.messages), "");
    EXPECT_NE(symbol_find(st, "$sb$both"), nullptr);
    EXPECT_NE(symbol_find(st, "$lb$both"), nullptr);
    symbol* end = symbol_find(st, "$le$both");
    ASSERT_TRUE(end);
    EXPECT_EQ(end->value, 1u);
    // The literal was pending or open for the data: no warning about the text area.
    EXPECT_EQ(r.messages.find("!W"), std::string::npos) << r.messages;
}

}  // namespace
