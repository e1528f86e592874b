// The lexer: character operations at the end of a text (LF and CRLF), names, numeric literals,
// escapes, words and keywords, each read from the shared cursor as the statement code does.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "test_support.hpp"

namespace {

std::string rest(assembler_state& st) { return st.cursor; }

// Runs a reader that may give up the statement; true when it did.
template <typename F>
bool aborts(F f) {
    try {
        f();
    } catch (const statement_abort&) {
        return true;
    }
    return false;
}

TEST(Lexer, EndOfTextIsNeverPassed) {
    unit_env env;
    assembler_state& st = env.st;
    env.set_line("a");
    EXPECT_EQ(get_char(st), 'a');
    EXPECT_EQ(get_char(st), 0);
    EXPECT_EQ(get_char(st), 0);
    unget_char(st, 0);
    EXPECT_EQ(st.cursor, st.line_buffer + 1);
    EXPECT_EQ(peek_char(st), 0);
    EXPECT_EQ(peek_char2(st), 0);
    EXPECT_EQ(skip_blanks(st), 0);
    EXPECT_EQ(st.cursor, st.line_buffer + 1);

    // Bytes above 127 come back as 0..255 and belong to no class.
    env.set_line("\xE9");
    EXPECT_EQ(peek_char(st), 0xE9);
    EXPECT_EQ(get_char(st), 0xE9);
    EXPECT_EQ(class_of(0xE9), 0);
    EXPECT_FALSE(is_ident_char(0xE9));
}

TEST(Lexer, FinalCarriageReturnReadsAsEnd) {
    unit_env env;
    assembler_state& st = env.st;
    env.set_line("ab\r");
    EXPECT_EQ(get_char(st), 'a');
    EXPECT_EQ(peek_char2(st), 0);   // the character after the cursor is the final CR
    EXPECT_EQ(get_char(st), 'b');
    EXPECT_EQ(peek_char(st), 0);
    EXPECT_EQ(get_char(st), 0);
    EXPECT_EQ(rest(st), "\r");      // the CR stays in the text, the cursor stays on it

    env.set_line("a\rb");         // a CR inside the text is an ordinary character
    EXPECT_EQ(peek_char2(st), '\r');
    get_char(st);
    EXPECT_EQ(get_char(st), '\r');

    env.set_line("  \t\r");
    EXPECT_EQ(skip_blanks(st), 0);
    EXPECT_FALSE(more_on_line(st));
}

TEST(Lexer, SkipBlanksTakesOnlySpaceAndTab) {
    unit_env env;
    assembler_state& st = env.st;
    env.set_line(" \t x");
    EXPECT_EQ(skip_blanks(st), 'x');
    EXPECT_EQ(rest(st), "");
    env.set_line(" \fx");         // form feed is no blank
    EXPECT_EQ(skip_blanks(st), '\f');
    EXPECT_EQ(rest(st), "x");
}

TEST(Lexer, EndOfStatementForms) {
    EXPECT_TRUE(end_of_statement(0, 0));
    EXPECT_TRUE(end_of_statement(';', 'x'));
    EXPECT_TRUE(end_of_statement('/', '/'));
    EXPECT_TRUE(end_of_statement('\r', 0));
    EXPECT_FALSE(end_of_statement('/', ' '));
    EXPECT_FALSE(end_of_statement('\r', 'x'));
    EXPECT_FALSE(end_of_statement('x', 0));

    struct line_case { const char* text; bool more; const char* rest_after_more; int significant; };
    const line_case cases[] = {
        {"", false, "", 0},
        {"   ; note", false, "; note", 0},
        {" // note", false, "// note", 0},
        {" / 2", true, "/ 2", '/'},
        {"\t, b", true, ", b", ','},
        {"  x", true, "x", 'x'},
        {" \r", false, "\r", 0},
    };
    for (const line_case& lc : cases) {
        unit_env env;
        assembler_state& st = env.st;
        env.set_line(lc.text);
        EXPECT_EQ(more_on_line(st), lc.more) << lc.text;
        EXPECT_EQ(rest(st), lc.rest_after_more) << lc.text;
        env.set_line(lc.text);
        EXPECT_EQ(next_significant(st), lc.significant) << lc.text;
    }
}

TEST(Lexer, Identifiers) {
    unit_env env;
    assembler_state& st = env.st;
    char buf[NAME_MAX_LEN + 1];

    env.set_line("  _a.b$9+1");
    char* end = read_identifier(st, buf, -1);
    EXPECT_STREQ(buf, "_a.b$9");
    EXPECT_EQ(end, buf + 6);
    EXPECT_EQ(rest(st), "+1");

    env.set_line("bc d");         // a first character given by the caller is not tested
    read_identifier(st, buf, '9');
    EXPECT_STREQ(buf, "9bc");

    std::string longname(200, 'q');
    env.set_line((longname + " x").c_str());
    end = read_identifier(st, buf, -1);
    EXPECT_EQ(std::string(buf), longname.substr(0, 128));
    EXPECT_EQ(end, buf + 128);
    EXPECT_EQ(rest(st), " x");

    int before = st.error_count;
    env.set_line("  9abc");
    EXPECT_TRUE(aborts([&] { read_identifier(st, buf, -1); }));
    EXPECT_EQ(st.error_count, before + 1);
}

struct number_case {
    const char* text;   // the first character is taken before read_number, as callers do
    bool is_number;
    uint32_t value;
    int errors;
    const char* rest;   // what is left at the cursor
};
const number_case number_cases[] = {
    {"0bh", true, 11, 0, ""},       {"0Ah", true, 10, 0, ""},     {"12h", true, 18, 0, ""},
    {"0FFh", true, 255, 0, ""},     {"12H+1", true, 18, 0, "+1"}, {"FFh", true, 255, 0, ""},
    {"deadh,", true, 0xDEAD, 0, ","}, {"ah", true, 10, 0, ""},
    {"0b101", true, 5, 0, ""},      {"0x1F", true, 31, 0, ""},    {"0X1f)", true, 31, 0, ")"},
    {"$1F", true, 31, 0, ""},       {"$f00", true, 0xF00, 0, ""}, {"%101", true, 5, 0, ""},
    {"%1", true, 1, 0, ""},         {"017", true, 15, 0, ""},     {"17", true, 17, 0, ""},
    {"0", true, 0, 0, ""},          {"0 ", true, 0, 0, " "},      {"5;c", true, 5, 0, ";c"},
    {"4294967296", true, 0, 0, ""}, {"0x123456789", true, 0x23456789, 0, ""},
    {"7\r", true, 7, 0, "\r"},      {"0FFh\r", true, 255, 0, "\r"},
    // not literals: nothing is taken
    {"FF", false, 0, 0, "F"},       {"a", false, 0, 0, ""},       {"$", false, 0, 0, ""},
    {"$g", false, 0, 0, "g"},       {"%2", false, 0, 0, "2"},     {"%", false, 0, 0, ""},
    {"_1", false, 0, 0, "1"},
    // invalid stops: the value read so far stands
    {"1hx", true, 1, 1, "hx"},      {"$fog", true, 0xF, 1, "og"}, {"09", true, 0, 1, "9"},
    {"1.5", true, 1, 1, ".5"},      {"12ab", true, 12, 1, "ab"},  {"0x1Fh", true, 31, 1, "h"},
    {"1_", true, 1, 1, "_"},        {"7\rx", true, 7, 1, "\rx"},  {"0b2", true, 0, 1, "2"},
};

TEST(Lexer, NumericLiterals) {
    for (const number_case& nc : number_cases) {
        unit_env env;
        assembler_state& st = env.st;
        env.set_line(nc.text);
        int c = get_char(st);
        uint32_t value = 0xDEADBEEF;
        bool is_number = read_number(st, c, &value);
        EXPECT_EQ(is_number, nc.is_number) << nc.text;
        if (is_number) {
            EXPECT_EQ(value, nc.value) << nc.text;
        }
        EXPECT_EQ(st.error_count, nc.errors) << nc.text;
        // a rejected start is left taken by the caller only: the cursor is right after it
        EXPECT_EQ(rest(st), nc.rest) << nc.text;
    }
}

TEST(Lexer, DigitValues) {
    struct digit_case { int c, radix, value; };
    const digit_case cases[] = {
        {'0', 2, 0}, {'1', 2, 1}, {'2', 2, -1}, {'7', 8, 7}, {'8', 8, -1}, {'9', 10, 9},
        {'a', 10, -1}, {'a', 16, 10}, {'F', 16, 15}, {'g', 16, -1}, {'5', 3, -1}, {0, 16, -1},
        {0xE9, 16, -1},
    };
    for (const digit_case& dc : cases)
        EXPECT_EQ(digit_value(dc.c, dc.radix), dc.value) << dc.c << " radix " << dc.radix;
}

TEST(Lexer, EscapedCharacters) {
    struct escape_case { const char* text; int term; int value; const char* rest; };
    const escape_case cases[] = {
        {"x", -1, 'x', ""},       {"\\n", -1, 10, ""},    {"\\b", -1, 8, ""},
        {"\\e", -1, 27, ""},      {"\\f", -1, 12, ""},    {"\\r", -1, 13, ""},
        {"\\t", -1, 9, ""},       {"\\1234", -1, 83, "4"}, {"\\777", -1, 255, ""},
        {"\\08", -1, 0, "8"},     {"\\7x", -1, 7, "x"},   {"\\q", -1, 'q', ""},
        {"\\\\", -1, '\\', ""},   {"\\'", -1, '\'', ""},  {"\\", -1, 0, ""},
        {"\"a", '"', -1, "a"},    {"\\\"", '"', '"', ""}, {"\xE9", -1, 0xE9, ""},
        {"'", -1, '\'', ""},
    };
    for (const escape_case& ec : cases) {
        unit_env env;
        assembler_state& st = env.st;
        env.set_line(ec.text);
        EXPECT_EQ(read_char_escaped(st, ec.term), ec.value) << ec.text;
        EXPECT_EQ(rest(st), ec.rest) << ec.text;
    }

    for (const char* text : {"", "\r"}) {   // unterminated, on an LF and on a CRLF line
        unit_env env;
        assembler_state& st = env.st;
        env.set_line(text);
        EXPECT_TRUE(aborts([&] { read_char_escaped(st, '"'); }));
        EXPECT_EQ(st.error_count, 1);
    }
}

TEST(Lexer, Words) {
    unit_env env;
    assembler_state& st = env.st;
    env.set_line("  abc\tdef ; c");
    EXPECT_STREQ(read_word(st, true), "abc");
    EXPECT_EQ(rest(st), "\tdef ; c");
    EXPECT_STREQ(read_word(st, false), "def ; c");
    EXPECT_EQ(rest(st), "");

    env.set_line("a b\nc");
    EXPECT_STREQ(read_word(st, false), "a b");
    EXPECT_EQ(rest(st), "\nc");

    env.set_line(" text with blanks\r");   // CRLF: the CR is not part of the word
    EXPECT_STREQ(read_word(st, false), "text with blanks");

    env.set_line("   ");
    EXPECT_STREQ(read_word(st, true), "");

    // A text longer than any line (a -D argument) is cut at 4095 characters and taken whole.
    std::string huge(5000, 'w');
    st.cursor = huge.c_str();
    EXPECT_EQ(std::strlen(read_word(st, true)), 4095u);
    EXPECT_EQ(st.cursor, huge.c_str() + huge.size());
}

TEST(Lexer, Fields) {
    unit_env env;
    assembler_state& st = env.st;
    char buf[4];
    env.set_line("  abcdef ghi");
    read_field(st, buf, 3);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(rest(st), "ghi");   // the blank that ended the field is taken
    read_field(st, buf, 3);
    EXPECT_STREQ(buf, "ghi");
    EXPECT_EQ(rest(st), "");
    read_field(st, buf, 3);
    EXPECT_STREQ(buf, "");
}

TEST(Lexer, Keywords) {
    struct keyword_case { const char* text; bool match; };
    const keyword_case cases[] = {
        {" equ 5", true},  {"\tEQU\t5", true}, {"Equ ", true},   {"equ", false},
        {"equ5", false},   {" eq 5", false},   {"equal 1", false}, {"equ\r", false},
        {"equ\r1", true},  {"", false},
    };
    for (const keyword_case& kc : cases) {
        unit_env env;
        assembler_state& st = env.st;
        env.set_line(kc.text);
        EXPECT_EQ(match_keyword(st, "equ"), kc.match) << kc.text;
        EXPECT_EQ(st.cursor, st.line_buffer) << kc.text;   // takes nothing
    }
}

}  // namespace

// The one-scan reader of a statement's first word agrees with reading it character by
// character: the same name (cut to 128) and the cursor on what follows its blanks. It declines
// labels and lines that do not start with a name, and then leaves the cursor alone.
TEST(Lexer, PlainWordAgreesWithTheCharacterReader) {
    const std::string long_name(140, 'n');
    const std::string lines[] = {"\tadc A, [0xA3]", "nop", "  mov  ", "x\r", "L1: nop", "L1 :",
                                 "a::", "1abc", ";c", "", "  .byte 1", long_name + " x",
                                 "w\t;c", "$x", long_name + " : nop", "\tK1: equ 5"};
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        unit_env env;
        assembler_state& st = env.st;
        env.set_line(line.c_str());
        char fast[NAME_MAX_LEN + 1];
        const char* end = read_plain_word(st, fast);
        const char* fast_cursor = st.cursor;

        env.set_line(line.c_str());
        char slow[NAME_MAX_LEN + 1];
        int c = next_significant(st);
        bool word = (class_of(c) & CC_IDSTART) != 0;
        if (word) {
            read_identifier(st, slow, c);
            int after = skip_blanks(st);
            unget_char(st, after);
            word = after != ':';
        }
        if (!word) {
            EXPECT_EQ(end, nullptr);
            EXPECT_EQ(fast_cursor, st.line_buffer);
            continue;
        }
        ASSERT_NE(end, nullptr);
        EXPECT_STREQ(fast, slow);
        EXPECT_EQ(fast_cursor, st.cursor);
    }
    // Given room for a label, a name followed by ':' is read too, with the cursor after the
    // colon, as the character reader leaves it once it has taken the colon.
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        unit_env env;
        assembler_state& st = env.st;
        env.set_line(line.c_str());
        char fast[NAME_MAX_LEN + 1];
        bool label = false;
        const char* end = read_plain_word(st, fast, &label);
        const char* fast_cursor = st.cursor;

        env.set_line(line.c_str());
        char slow[NAME_MAX_LEN + 1];
        int c = next_significant(st);
        bool slow_label = false;
        if (class_of(c) & CC_IDSTART) {
            read_identifier(st, slow, c);
            slow_label = skip_blanks(st) == ':';
        }
        EXPECT_EQ(label, slow_label);
        if (!slow_label) continue;
        EXPECT_EQ(end, nullptr);
        EXPECT_STREQ(fast, slow);
        EXPECT_EQ(fast_cursor, st.cursor);
    }
}
