// The evaluator: precedence and grouping, unsigned semantics, byte selection, the relocation
// rules with labels in two areas and an external name, name lookup by pass, and the messages.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "test_support.hpp"

namespace {

// Holds one evaluation's outcome, copied out of the assembler state so that it can still be
// checked after a fatal error has unwound eval_expr. When aborted is set, value is only what had
// been stored by then.
struct eval_result {
    expr_value value{};
    bool aborted = false;
    int errors = 0;
    std::string messages;   // what went to the error stream
    std::string rest;       // what is left at the cursor
};

// Loads text as the current line, evaluates one expression from its start and collects what the
// tables compare. env must be the owner of st, because the line is set through env while the
// cursor and error count are read from st. The error count is taken as a difference, so one state
// can serve several evaluations in a row.
eval_result evaluate(assembler_state& st, unit_env& env, const char* text) {
    eval_result r;
    env.set_line(text);
    int before = st.error_count;
    // GoogleTest permits one stderr capture at a time. The catch below lets a fatal error reach
    // GetCapturedStderr too, so the capture is closed before the next evaluation opens one.
    testing::internal::CaptureStderr();
    try {
        // Starting at level 0 lets the weakest operator in, since '|' has precedence 1.
        eval_expr(st, &r.value, 0);
    } catch (const statement_abort&) {
        r.aborted = true;
    }
    r.messages = testing::internal::GetCapturedStderr();
    r.errors = st.error_count - before;
    // This has to be a copy: the cursor points into the line buffer, which the next set_line fills
    // again.
    r.rest = st.cursor;
    return r;
}

// ---- plain numbers ----

struct absolute_case { const char* text; uint32_t value; uint8_t mode; const char* rest; };
// Rows follow the precedence levels and 32-bit unsigned arithmetic. In "1 << 2 + 1" the plus binds
// tighter, giving 1 << 3 = 8; in "6 & 3 ^ 1" the '^' goes first, giving 6 & 2 = 2. -7 is
// 0xFFFFFFF9, so halving it gives 0x7FFFFFFC, and a shift by 33 acts as a shift by 1. A double
// quote takes two characters, high byte first, so the closing quote of "a" becomes the low byte
// 0x22. Character constants give mode S_USER, plain numbers S_UNDEF.
const absolute_case absolute_cases[] = {
    {"2 + 3 * 4", 14, S_UNDEF, ""},          {"8 - 2 - 1", 5, S_UNDEF, ""},
    {"(2 + 3) * 4", 20, S_UNDEF, ""},        {"1 << 2 + 1", 8, S_UNDEF, ""},
    {"6 & 3 ^ 1", 2, S_UNDEF, ""},           {"12 | 3 & 5", 13, S_UNDEF, ""},
    {"1 << 33", 2, S_UNDEF, ""},             {"-1 >> 28", 15, S_UNDEF, ""},
    {"-7 / 2", 0x7FFFFFFC, S_UNDEF, ""},     {"-7 % 2", 1, S_UNDEF, ""},
    {"64 / 4 / 2", 8, S_UNDEF, ""},          {"0xFFFFFFFF * 2", 0xFFFFFFFE, S_UNDEF, ""},
    {"~0", 0xFFFFFFFF, S_UNDEF, ""},         {"- -3", 3, S_UNDEF, ""},
    {"-2 * 3", 0xFFFFFFFA, S_UNDEF, ""},     {"~1 & 7", 6, S_UNDEF, ""},
    {">0x1234", 0x12, S_UNDEF, ""},          {"<0x1234", 0x34, S_UNDEF, ""},
    {">0x1234 + 1", 0x13, S_UNDEF, ""},      {"<<0x1234", 0x34, S_UNDEF, ""},
    {"#5", 5, S_UNDEF, ""},                  {"+5", 5, S_UNDEF, ""},
    {"# 5 + 1", 6, S_UNDEF, ""},             {"( ( 7 ) )", 7, S_UNDEF, ""},
    {"'\\n'", 10, S_USER, ""},               {"'a", 97, S_USER, ""},
    {"'a' + 1", 98, S_USER, ""},             {"1 + 'a'", 98, S_USER, ""},
    {"\"ab\"", 0x6162, S_USER, ""},          {"\"a\"", 0x6122, S_USER, ""},
    {"\"a\"\"", 0x6122, S_USER, ""},         {"\"\\t\\n", 0x090A, S_USER, ""},
    {"5 % 3", 2, S_UNDEF, ""},               {"0FFh + 1", 256, S_UNDEF, ""},
    // where an expression stops, and what it leaves for the caller
    {"1 2", 1, S_UNDEF, "2"},                {"3 ; c", 3, S_UNDEF, "; c"},
    {"6 // c", 6, S_UNDEF, "// c"},          {"6 / 2 // c", 3, S_UNDEF, "// c"},
    {"12 , 3", 12, S_UNDEF, ", 3"},          {"(1), 2", 1, S_UNDEF, ", 2"},
    {"4\r", 4, S_UNDEF, "\r"},               {"4 + 1\r", 5, S_UNDEF, "\r"},
};

TEST(Expr, AbsoluteValues) {
    for (const absolute_case& ac : absolute_cases) {
        // A new environment for each row keeps symbols and error counts of one case out of the
        // next.
        unit_env env;
        assembler_state& st = env.st;
        eval_result r = evaluate(st, env, ac.text);
        EXPECT_FALSE(r.aborted) << ac.text;
        EXPECT_EQ(r.errors, 0) << ac.text << ": " << r.messages;
        EXPECT_EQ(r.value.e_value, ac.value) << ac.text;
        EXPECT_EQ(r.value.e_mode, ac.mode) << ac.text;
        EXPECT_FALSE(is_relocatable(r.value)) << ac.text;
        EXPECT_EQ(r.rest, ac.rest) << ac.text;
    }
}

// Single literals and names are read in one scan when only blanks and a closing character
// follow; everything at the edge of that must come out as the character-wise reading gives
// it: the value, what is left at the cursor, and the message.
struct single_term_case { const char* text; uint32_t value; const char* rest; const char* message; };
// Values wrap to 32 bits without an error: 9999999999 less twice 4294967296 is 1410065407. A
// trailing h makes a hexadecimal number even without a leading digit, so "ah" is 10. In the rows
// with a message the number read so far is kept, the cursor stays on the first character that did
// not fit, and the message quotes the line from the start of the number.
const single_term_case single_term_cases[] = {
    {"0x1F]", 0x1F, "]", nullptr},           {"0x10 ,", 0x10, ",", nullptr},
    {"7\t;", 7, ";", nullptr},               {"7 )", 7, ")", nullptr},
    {"0x10+1", 0x11, "", nullptr},           {"12/2", 6, "", nullptr},
    {"9999999999", 1410065407, "", nullptr}, {"0xFFFFFFFFF", 0xFFFFFFFF, "", nullptr},
    {"ah", 10, "", nullptr},                 {"deadh ]", 0xDEAD, "]", nullptr},
    {"$10", 16, "", nullptr},                {"0x", 0, "", nullptr},
    {"# 0x20 ]", 0x20, "]", nullptr},        {"+ 3,", 3, ",", nullptr},
    {"0x1Fh", 0x1F, "h", "Invalid number in 0x1Fh"},
    {"12ab,", 12, "ab,", "Invalid number in 12ab,"},
    {"5\r ]", 5, "\r ]", "Invalid number in 5\r ]"},
};

TEST(Expr, SingleTermsAtTheEdgeOfTheOneScanReading) {
    for (const single_term_case& c : single_term_cases) {
        SCOPED_TRACE(c.text);
        unit_env env;
        assembler_state& st = env.st;
        eval_result r = evaluate(st, env, c.text);
        EXPECT_FALSE(r.aborted);
        EXPECT_EQ(r.value.e_value, c.value);
        EXPECT_EQ(r.rest, c.rest);
        if (c.message)
            EXPECT_NE(r.messages.find(c.message), std::string::npos) << r.messages;
        else
            EXPECT_EQ(r.errors, 0) << r.messages;
    }
    // A name that only looks like a suffixed number is a name; a define is still followed.
    unit_env env;
    assembler_state& st = env.st;
    // The h is not the last character here, so the word cannot be a hexadecimal number, though
    // "ah" alone is one.
    eval_result r = evaluate(st, env, "ah1 ]");
    EXPECT_TRUE(is_relocatable(r.value));   // an external reference in the last pass
    EXPECT_EQ(r.rest, "]");
    st.pass = 0;   // defines and equates are made in pass 0
    // alias gets the text "target", and target is worth 7, so reading alias has to take two steps:
    // from the define to the name, then from the name to its value.
    env.assemble("target: equ 7");
    env.set_line("alias target");
    define_statement(st);
    // A name with nothing after it makes a define whose text is empty. That is accepted here and
    // reported only when the name is used in an expression.
    env.set_line("none");
    define_statement(st);
    // Messages are printed only in the last pass, so the check for the empty define below depends
    // on this switch.
    st.pass = 3;
    r = evaluate(st, env, "alias ,");
    EXPECT_EQ(r.value.e_value, 7u);
    EXPECT_EQ(r.rest, ",");
    r = evaluate(st, env, "none ]");
    EXPECT_NE(r.messages.find("define 'none' has an empty text"), std::string::npos) << r.messages;
}

// Operators are looked up by a single character, so '<' and '>' stand for the shifts. Zero means
// the character is no binary operator, which must also hold for the terminator, for a byte above
// 0x7F and for a negative code such as a signed char can yield.
TEST(Expr, OperatorPrecedenceTable) {
    struct prec_case { int c, prec; };
    const prec_case cases[] = {
        {'*', 10}, {'/', 10}, {'%', 10}, {'+', 7}, {'-', 7}, {'<', 5}, {'>', 5},
        {'^', 4},  {'&', 3},  {'|', 1},  {'~', 0}, {'=', 0}, {0, 0},   {0xE9, 0}, {-1, 0},
    };
    for (const prec_case& pc : cases) EXPECT_EQ(op_precedence(pc.c), pc.prec) << pc.c;
}

// ---- messages ----

struct error_case { const char* text; bool fatal; uint32_t value; const char* message; };
// A fatal row gives up the statement by throwing statement_abort. The others report and carry on
// with a usable value: a division or remainder by zero yields 0, and "09" yields the 0 read before
// the bad digit.
const error_case error_cases[] = {
    {"", true, 0, "missing operand"},
    {"1 +", true, 0, "missing operand"},
    {"1 + \r", true, 0, "missing operand"},
    {"#", true, 0, "illegal operand"},
    {"++5", true, 0, "illegal operand"},
    {"@", true, 0, "illegal operand"},
    {"%2", true, 0, "illegal operand"},
    {"(1 + 2", true, 0, ") expected"},
    {"(1 + 2]", true, 0, ") expected"},
    {"1 < 2", true, 0, "unknown operator: <"},
    {"1 >= 2", true, 0, "unknown operator: >"},
    {"'", true, 0, "input expected"},
    {"\"a", true, 0, "input expected"},
    {"7 / 0", false, 0, "division by zero"},
    {"7 % (1 - 1)", false, 0, "division by zero"},
    {"09 + 1", false, 0, "Invalid number in 09 + 1"},   // the "9" is left unread
};

TEST(Expr, Errors) {
    for (const error_case& ec : error_cases) {
        unit_env env;
        assembler_state& st = env.st;
        eval_result r = evaluate(st, env, ec.text);
        EXPECT_EQ(r.aborted, ec.fatal) << ec.text;
        // Exactly one error is expected, so a fatal error must count once and must not set off a
        // second report while the nested levels unwind.
        EXPECT_EQ(r.errors, 1) << ec.text << ": " << r.messages;
        // The leading ": " and the newline pin the whole message, so a longer text that merely
        // contains the expected words does not match. What is printed ahead of it is left open.
        EXPECT_NE(r.messages.find(std::string(": ") + ec.message + "\n"), std::string::npos)
            << ec.text << ": " << r.messages;
        // After an abort there is no result to compare, so the 0 in the fatal rows is only a
        // filler.
        if (!ec.fatal) {
            EXPECT_EQ(r.value.e_value, ec.value) << ec.text;
        }
    }
}

TEST(Expr, ErrorsArePrintedOnlyInTheLastPass) {
    for (int pass = 0; pass < 3; ++pass) {
        unit_env env(pass);
        assembler_state& st = env.st;
        // One line holds both kinds of error: the division by zero, after which evaluation goes
        // on, and the open parenthesis without an operand, which ends it.
        eval_result r = evaluate(st, env, "7 / 0 + (");
        EXPECT_TRUE(r.aborted);   // a fatal error gives up the statement in every pass
        EXPECT_EQ(r.errors, 0);
        EXPECT_EQ(r.messages, "");
    }
}

// ---- names and relocation ----

// Two areas with labels in them, an external name, an undefined non-global name and an
// exported name without a definition yet.
struct reloc_env {
    unit_env env;
    // Binds to the member above, so env has to stay declared first: members are initialised in
    // order of declaration.
    assembler_state& st = env.st;
    // The labels store the addresses of these two records, and the tests compare e_base with them,
    // so the records must live as long as the symbols are used.
    area_record area_a{}, area_b{};
    symbol *lab1 = nullptr, *lab2 = nullptr, *other = nullptr, *ext = nullptr;

    reloc_env() {
        std::strcpy(area_a.name, "alpha");
        std::strcpy(area_b.name, "beta");
        lab1 = label(st, "lab1", &area_a, 0x10);
        lab2 = label(st, "lab2", &area_a, 0x30);
        other = label(st, "other", &area_b, 0x05);
        ext = symbol_enter(st, "ext", MODE_REFER);
        // The global flag is what separates "ext" from "undef" below: both are entered with
        // MODE_REFER, but only the one without the flag is reported as undefined. The null check
        // leaves a failed symbol entry to the ASSERT_NE in the tests instead of crashing here.
        if (ext) ext->flags |= SYM_GLOBAL;
        symbol_enter(st, "undef", MODE_REFER);
        // The type is not set to S_USER as label() does, so the name has no definition yet; it
        // evaluates to 0 with mode S_EXPORTED and no error.
        symbol_enter(st, "expo", MODE_EXPORT);
        // Without an area the label is a plain number, so "seven * 2" is allowed where "lab1 * 2"
        // is not.
        symbol* eq = label(st, "seven", nullptr, 7);
        if (eq) eq->flags |= SYM_EQU;
    }
    // Enters a symbol and marks it as defined at value within area; a null area makes it absolute.
    // Returns null if the symbol could not be entered. It is static so that tests with their own
    // unit_env can use it too.
    static symbol* label(assembler_state& st, const char* name, area_record* area, uint32_t value) {
        symbol* s = symbol_enter(st, name, MODE_EXPORT);
        if (s) {
            s->type = S_USER;
            s->area = area;
            s->value = value;
        }
        return s;
    }
    // Turns the letter of a table row into the address expected in e_base. That field can refer to
    // an area or to a symbol, hence the untyped pointer; a null result stands for an absolute
    // value.
    void* base_of(char which) {
        switch (which) {
        case 'A': return &area_a;
        case 'B': return &area_b;
        case 'X': return ext;
        default:  return nullptr;
        }
    }
};

struct reloc_case {
    const char* text;
    uint32_t value;
    char base;          // 'A', 'B' (areas), 'X' (the external name), 0 (absolute)
    uint8_t reloc_type;
    uint8_t mode;
    int errors;
    const char* message;   // the first message, if any
};
// Labels of one area cancel when subtracted: "lab2 - lab1 + 3" is 0x30 - 0x10 + 3 = 0x23 with no
// base. A high byte selection on a relocatable value keeps the full offset and only sets
// reloc_type, so ">lab1 + 1" is 0x11; on an absolute value it is worked out at once, so ">(lab2 -
// lab1)" is 0. After an error the arithmetic is still done: "lab1 + lab2" gives 0x40 on the base
// of the left operand.
const reloc_case reloc_cases[] = {
    {"lab1", 0x10, 'A', 0, S_USER, 0, nullptr},
    {"seven * 2", 14, 0, 0, S_USER, 0, nullptr},
    {"lab2 - lab1 + 3", 0x23, 0, 0, S_USER, 0, nullptr},
    {"1 + lab1 + 2", 0x13, 'A', 0, S_USER, 0, nullptr},
    {"lab1 + 1 - lab2", 0xFFFFFFE1, 0, 0, S_USER, 0, nullptr},
    {"ext + 4", 4, 'X', 0, S_USER, 0, nullptr},
    {"4 + ext", 4, 'X', 0, S_USER, 0, nullptr},
    {"ext - 1", 0xFFFFFFFF, 'X', 0, S_USER, 0, nullptr},
    {">lab1 + 1", 0x11, 'A', RELOC_HIGH_BYTE, S_USER, 0, nullptr},
    {"1 + >lab1", 0x11, 'A', RELOC_HIGH_BYTE, S_USER, 0, nullptr},
    {"<lab1", 0x10, 'A', 0, S_USER, 0, nullptr},
    {">ext", 0, 'X', RELOC_HIGH_BYTE, S_USER, 0, nullptr},
    {">(lab2 - lab1)", 0, 0, 0, S_USER, 0, nullptr},
    {"lab1 lab2", 0x10, 'A', 0, S_USER, 0, nullptr},
    {"lab1 + lab2", 0x40, 'A', 0, S_USER, 1, "cannot add two relocatable items"},
    {"lab1 + ext", 0x10, 'A', 0, S_USER, 1, "cannot add two relocatable items"},
    {"lab1 - other", 0x0B, 'A', 0, S_USER, 1,
     "cannot subtract two relocatable items in different areas"},
    {"5 - lab1", 0xFFFFFFF5, 0, 0, S_USER, 1,
     "cannot subtract two relocatable items in different areas"},
    {"lab1 - ext", 0x10, 'A', 0, S_USER, 2,
     "cannot subtract two relocatable items in different areas"},
    {"ext - ext", 0, 0, 0, S_USER, 1, "cannot perform subtract relocation"},
    {"ext - lab1", 0xFFFFFFF0, 'X', 0, S_USER, 2,
     "cannot subtract two relocatable items in different areas"},
    {">lab1 + >lab2", 0x40, 'A', RELOC_HIGH_BYTE, S_USER, 2, "cannot add two relocatable items"},
    {">lab2 - >lab1", 0x20, 0, RELOC_HIGH_BYTE, S_USER, 1, "cannot combine two byte selections"},
    {"lab1 * 2", 0x20, 0, 0, S_USER, 1, "absolute expression expected"},
    {"2 * lab1", 0x20, 0, 0, S_UNDEF, 1, "absolute expression expected"},
    {"lab1 | ext", 0x10, 0, 0, S_USER, 2, "absolute expression expected"},
    {"-lab1", 0xFFFFFFF0, 0, 0, S_USER, 1, "absolute expression expected"},
    {"~ext", 0xFFFFFFFF, 0, 0, S_USER, 1, "absolute expression expected"},
    {"lab1 >> 4", 1, 0, 0, S_USER, 1, "absolute expression expected"},
    {"undef + 1", 1, 0, 0, S_USER, 1, "undefined symbol: undef"},
    {"expo", 0, 0, 0, S_EXPORTED, 0, nullptr},
};

TEST(Expr, RelocationRules) {
    for (const reloc_case& rc : reloc_cases) {
        reloc_env re;
        assembler_state& st = re.st;
        ASSERT_NE(re.ext, nullptr) << "symbol table not available";
        eval_result r = evaluate(st, re.env, rc.text);
        EXPECT_FALSE(r.aborted) << rc.text;
        EXPECT_EQ(r.value.e_value, rc.value) << rc.text;
        EXPECT_EQ(r.value.e_base, re.base_of(rc.base)) << rc.text;
        // E_EXTERN tells whether e_base is a symbol or an area, so it must be set exactly in the
        // rows based on ext.
        EXPECT_EQ((r.value.e_flags & E_EXTERN) != 0, rc.base == 'X') << rc.text;
        EXPECT_EQ(r.value.reloc_type, rc.reloc_type) << rc.text;
        EXPECT_EQ(r.value.e_mode, rc.mode) << rc.text;
        EXPECT_EQ(r.errors, rc.errors) << rc.text << ": " << r.messages;
        if (rc.message) {   // it is the first message
            // Both searches must end at the same place: the expected text has to begin at the
            // first ": " in the output, which rules out another message ahead of it. Rows with two
            // errors name only the first.
            EXPECT_EQ(r.messages.find(std::string(": ") + rc.message + "\n"),
                      r.messages.find(": ")) << rc.text << ": " << r.messages;
        }
        // Two names without an operator between them are no error: evaluation stops after the
        // first and leaves the second to the caller.
        if (std::strcmp(rc.text, "lab1 lab2") == 0) {
            EXPECT_EQ(r.rest, "lab2");
        }
    }
}

TEST(Expr, RequireAbsoluteKeepsOffsetModeAndSelection) {
    reloc_env re;
    assembler_state& st = re.st;
    ASSERT_NE(re.ext, nullptr) << "symbol table not available";
    // The value is built by hand so that offset, mode and byte selection are all nonzero
    // beforehand, and losing one of them would show.
    expr_value v{};
    v.e_mode = S_USER;
    v.e_flags = E_EXTERN;
    v.reloc_type = RELOC_HIGH_BYTE;
    v.e_value = 9;
    v.e_base = re.ext;
    testing::internal::CaptureStderr();
    require_absolute(st, &v);
    std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(is_relocatable(v));
    EXPECT_EQ(v.e_value, 9u);
    EXPECT_EQ(v.e_mode, S_USER);
    EXPECT_EQ(v.reloc_type, RELOC_HIGH_BYTE);
    EXPECT_NE(messages.find("absolute expression expected"), std::string::npos);

    re.env.set_line("lab2 - 1, x");
    testing::internal::CaptureStderr();
    // lab2 - 1 is 0x30 - 1 = 0x2F; the offset is returned although the expression is relocatable
    // and gets reported. The capture around the call only keeps that message out of the test
    // output.
    EXPECT_EQ(eval_absolute(st), 0x2Fu);
    testing::internal::GetCapturedStderr();
    // One error from require_absolute above and one from eval_absolute, as the count runs on over
    // the whole test.
    EXPECT_EQ(st.error_count, 2);
    EXPECT_EQ(std::string(st.cursor), ", x");
}

TEST(Expr, UnknownNamesByPass) {
    // Pass 0 only collects: an unknown name is absolute 0 and creates nothing.
    {
        unit_env env(0);
        assembler_state& st = env.st;
        eval_result r = evaluate(st, env, "nowhere + 2");
        EXPECT_EQ(r.value.e_value, 2u);
        EXPECT_FALSE(is_relocatable(r.value));
        EXPECT_EQ(r.value.e_mode, S_USER);
        EXPECT_EQ(symbol_find(st, "nowhere"), nullptr);
    }
    // From pass 1 on it becomes an external reference, silently, and is found again after.
    for (int pass = 1; pass <= 3; ++pass) {
        unit_env env(pass);
        assembler_state& st = env.st;
        eval_result r = evaluate(st, env, "nowhere + 2");
        symbol* s = symbol_find(st, "nowhere");
        ASSERT_NE(s, nullptr) << pass;
        EXPECT_EQ(s->type, S_UNDEF);
        EXPECT_TRUE(s->flags & SYM_GLOBAL);
        // The value refers to the symbol just created, and its own part is only the added 2.
        EXPECT_EQ(base_symbol(r.value), s);
        EXPECT_EQ(r.value.e_value, 2u);
        EXPECT_EQ(r.errors, 0);
        EXPECT_EQ(r.messages, "");
        // A second use must find the same entry; a new one would split the references to one name
        // over two symbols.
        r = evaluate(st, env, "nowhere");
        EXPECT_EQ(base_symbol(r.value), s);
    }
}

TEST(Expr, LocationCounter) {
    unit_env env;
    assembler_state& st = env.st;
    ASSERT_NE(st.dot, nullptr) << "symbol table not available";
    // The location counter is an ordinary symbol, so setting its value moves ".": 0x44 + 2 = 0x46.
    // The result is still based on the area of that symbol.
    st.dot->value = 0x44;
    eval_result r = evaluate(st, env, ". + 2");
    EXPECT_EQ(r.value.e_value, 0x46u);
    EXPECT_EQ(base_area(r.value), st.dot->area);
    EXPECT_EQ(r.value.e_mode, S_USER);
}

TEST(Expr, DefinesAliasSymbolNames) {
    unit_env env(0);
    assembler_state& st = env.st;
    env.set_line("alias lab");
    define_statement(st);
    env.set_line("ten 10");
    define_statement(st);
    env.set_line("empty");
    define_statement(st);
    // The defines were made in pass 0; the last pass is needed for unknown names to become
    // external references and for the message on the empty define to be printed.
    st.pass = 3;
    // The label is entered after the define that names it, so the alias has to be resolved when it
    // is used, not when it is made.
    reloc_env::label(st, "lab", nullptr, 0x77);

    eval_result r = evaluate(st, env, "alias + 1");
    EXPECT_EQ(r.value.e_value, 0x78u);
    EXPECT_EQ(r.errors, 0) << r.messages;

    // The text is a symbol name, never reread as a number.
    r = evaluate(st, env, "ten");
    // The define's text "10" is looked up as a name, and since no such symbol exists it becomes an
    // external reference instead of the number ten.
    EXPECT_NE(base_symbol(r.value), nullptr);
    EXPECT_NE(symbol_find(st, "10"), nullptr);

    // An empty text names no symbol at all.
    r = evaluate(st, env, "empty + 3");
    // The empty define counts as 0 and evaluation goes on, so the 3 is still added and exactly one
    // error is recorded.
    EXPECT_EQ(r.value.e_value, 3u);
    EXPECT_FALSE(is_relocatable(r.value));
    EXPECT_EQ(r.errors, 1);
    EXPECT_NE(r.messages.find(": define 'empty' has an empty text\n"), std::string::npos)
        << r.messages;
    EXPECT_EQ(symbol_find(st, ""), nullptr);
}

// A full line of nesting is evaluated, not a crash: each level costs one small stack frame.
TEST(Expr, DeepNestingFillsALine) {
    unit_env env;
    assembler_state& st = env.st;
    // One less than the buffer size leaves room for the terminator. Each parenthesis opens another
    // level, and the innermost one finds no operand.
    std::string opens(LINE_BUFFER_SIZE - 1, '(');
    eval_result r = evaluate(st, env, opens.c_str());
    EXPECT_TRUE(r.aborted);
    EXPECT_NE(r.messages.find("missing operand"), std::string::npos);

    // The signs cancel in pairs, so the result is 5 again. With the digit and the terminator added
    // the text still fits the buffer.
    std::string negations(LINE_BUFFER_SIZE - 4, '-');   // an even number of them
    r = evaluate(st, env, (negations + "5").c_str());
    EXPECT_FALSE(r.aborted);
    EXPECT_EQ(r.value.e_value, 5u);
}

// Whatever the bytes, evaluation ends inside the text: a fatal error or a stop, never a read
// or a move past the terminator (the sanitizer build checks the reads).
TEST(Expr, NeverRunsPastTheText) {
    const char alphabet[] = "0123456789abfhxAFHX$%_.'\"\\()#+-~<>*/&|^;, \t\r\n\xE9";
    // The fixed seed repeats the same sequence of texts on each run with the same library, so a
    // failure can be reproduced.
    std::mt19937 rng(12345);
    // The upper bound is inclusive, and sizeof counts the terminator, so subtracting 2 gives the
    // index of the last real character.
    std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 2);
    std::uniform_int_distribution<int> length(0, 12);
    unit_env env(0);   // nothing is printed or counted, so the message limit never stops us
    assembler_state& st = env.st;
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        for (int n = length(rng); n > 0; --n) text += alphabet[pick(rng)];
        env.set_line(text.c_str());
        // The end is measured in the line buffer itself, because that is where the cursor moves.
        const char* end = st.line_buffer + std::strlen(st.line_buffer);
        try {
            expr_value v{};
            eval_expr(st, &v, 0);
        } catch (const statement_abort&) {
        }
        // The cursor may rest on the terminator, so being equal to end is allowed. This is checked
        // after an abort as well, since a caught statement_abort also arrives here.
        ASSERT_LE(st.cursor, end) << text;
        ASSERT_GE(st.cursor, st.line_buffer) << text;
    }
}

}  // namespace
