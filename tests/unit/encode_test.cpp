// The Tavik encoder and operand parser, driven through whole source lines: one row per form,
// the relative-branch range edges, the PC-relative relocations in the object text, and the
// short/long choice of xcall and xjmp.
#include <gtest/gtest.h>

#include <string>

#include "test_support.hpp"

namespace {

struct line_result {
    std::string bytes;
    std::string messages;   // everything the line printed on the standard error stream
};

line_result run_line(unit_env& env, const char* line) {
    testing::internal::CaptureStderr();
    std::string bytes = env.assemble(line);
    std::fflush(stderr);
    return {bytes, testing::internal::GetCapturedStderr()};
}

// message: a text the diagnostics must contain, or null for a line without any.
void expect_line(const line_result& got, const char* bytes, const char* message) {
    EXPECT_EQ(got.bytes, bytes);
    if (message)
        EXPECT_NE(got.messages.find(message), std::string::npos) << got.messages;
    else
        EXPECT_EQ(got.messages, "");
}

struct form_case { const char* line; const char* bytes; const char* message; };

constexpr form_case form_cases[] = {
    // IC_ALU
    {"adc A, 5", "09 05", nullptr},          {"adc A, [5]", "0A 05", nullptr},
    {"adc A, [X+5]", "0B 05", nullptr},      {"adc [5], A", "0C 05", nullptr},
    {"adc [X+5], A", "0D 05", nullptr},      {"adc [5], 6", "0E 05 06", nullptr},
    {"adc [X+5], 6", "0F 05 06", nullptr},   {"sbb A, 1", "19 01", nullptr},
    {"sub [X+1], 2", "17 01 02", nullptr},   {"adc X, 5", "", "illegal addressing mode"},
    // IC_ADD: its own stack-pointer form, then the arithmetic forms at 01
    {"add SP, 4", "38 04", nullptr},         {"add A, 1", "01 01", nullptr},
    {"add [X+1], 2", "07 01 02", nullptr},   {"add SP, A", "", "illegal addressing mode"},
    // IC_LOGIC: register space at the alternate opcode, the flags form, then arithmetic
    {"and reg[0x10], 1", "41 10 01", nullptr}, {"and reg[X+2], 1", "42 02 01", nullptr},
    {"or reg[0x10], 1", "43 10 01", nullptr},  {"or reg[X], 1", "44 00 01", nullptr},
    {"xor reg[0x10], 1", "45 10 01", nullptr}, {"xor reg[X+2], 1", "46 02 01", nullptr},
    {"and F, 0xFE", "70 FE", nullptr},       {"or F, 1", "71 01", nullptr},
    {"xor F, 2", "72 02", nullptr},          {"and A, 3", "21 03", nullptr},
    {"or [X+1], A", "2D 01", nullptr},       {"xor [1], 2", "36 01 02", nullptr},
    {"and F, A", "", "illegal addressing mode"},
    {"or reg[1], A", "", "illegal addressing mode"},
    // IC_SHIFT
    {"asl A", "64", nullptr},                {"asr [3]", "68 03", nullptr},
    {"rlc [X+3]", "6C 03", nullptr},         {"rrc A", "6D", nullptr},
    {"asl X", "", "illegal addressing mode"},
    // IC_CMP
    {"cmp A, 1", "39 01", nullptr},          {"cmp A, [1]", "3A 01", nullptr},
    {"cmp A, [X+1]", "3B 01", nullptr},      {"cmp [1], 2", "3C 01 02", nullptr},
    {"cmp [X+1], 2", "3D 01 02", nullptr},   {"cmp [1], A", "", "illegal addressing mode"},
    // IC_CPL: the operand is optional but can only be A
    {"cpl A", "73", nullptr},                {"cpl", "73", nullptr},
    {"cpl   ", "73", nullptr},               {"cpl X", "", "illegal addressing mode"},
    {"cpl ; note", "", "illegal operand"},
    // IC_INCDEC
    {"dec A", "78", nullptr},                {"dec X", "79", nullptr},
    {"dec [1]", "7A 01", nullptr},           {"dec [X+1]", "7B 01", nullptr},
    {"inc A", "74", nullptr},                {"inc X", "75", nullptr},
    {"inc [2]", "76 02", nullptr},           {"inc [X-2]", "77 FE", nullptr},
    {"inc SP", "", "illegal addressing mode"},
    // IC_LONG
    {"lcall 0x1234", "7C 12 34", nullptr},   {"ljmp 0x1234", "7D 12 34", nullptr},
    {"lcall [5]", "", "illegal addressing mode"},
    // IC_MOV, all twenty-one forms
    {"mov X, SP", "4F", nullptr},            {"mov A, 5", "50 05", nullptr},
    {"mov A, #5", "50 05", nullptr},         {"mov A, [5]", "51 05", nullptr},
    {"mov A, [X+3]", "52 03", nullptr},      {"mov [5], A", "53 05", nullptr},
    {"mov [X+5], A", "54 05", nullptr},      {"mov [0x10], 0x20", "55 10 20", nullptr},
    {"mov [X+1], 2", "56 01 02", nullptr},   {"mov X, 5", "57 05", nullptr},
    {"mov X, [5]", "58 05", nullptr},        {"mov X, [X+5]", "59 05", nullptr},
    {"mov [5], X", "5A 05", nullptr},        {"mov A, X", "5B", nullptr},
    {"mov X, A", "5C", nullptr},             {"mov A, reg[0x22]", "5D 22", nullptr},
    {"mov A, reg[X+1]", "5E 01", nullptr},   {"mov [0x10], [0x11]", "5F 10 11", nullptr},
    {"mov reg[5], A", "60 05", nullptr},     {"mov reg[X+5], A", "61 05", nullptr},
    {"mov reg[5], 6", "62 05 06", nullptr},  {"mov reg[X+5], 6", "63 05 06", nullptr},
    {"mov A, 300", "50 2C", nullptr},        // operand bytes are cut to 8 bits silently
    {"mov A, SP", "", "illegal addressing mode"},
    {"mov [X+1], X", "", "illegal addressing mode"},
    {"mov A 5", "", "comma expected"},
    // IC_MVI
    {"mvi A, [5]", "3E 05", nullptr},        {"mvi [5], A", "3F 05", nullptr},
    {"mvi A, 5", "", "illegal addressing mode"},
    // IC_INHERENT
    {"halt", "30", nullptr}, {"nop", "40", nullptr},  {"ret", "7F", nullptr},
    {"reti", "7E", nullptr}, {"romx", "28", nullptr}, {"ssc", "00", nullptr},
    {"nop 5", "40", "Extraneous character '5'"},
    // IC_STACK
    {"push A", "08", nullptr},               {"push X", "10", nullptr},
    {"pop A", "18", nullptr},                {"pop X", "20", nullptr},
    {"push SP", "", "illegal addressing mode"},
    // IC_SWAP, in both orders
    {"swap A, X", "4B", nullptr},            {"swap X, A", "4B", nullptr},
    {"swap A, [5]", "4C 05", nullptr},       {"swap [5], A", "4C 05", nullptr},
    {"swap X, [5]", "4D 05", nullptr},       {"swap [5], X", "4D 05", nullptr},
    {"swap SP, A", "4E", nullptr},           {"swap A, SP", "4E", nullptr},
    {"swap A, A", "", "illegal addressing mode"},
    {"swap [5], [6]", "", "illegal addressing mode"},
    // IC_TST
    {"tst [1], 2", "47 01 02", nullptr},     {"tst [X+1], 2", "48 01 02", nullptr},
    {"tst reg[1], 2", "49 01 02", nullptr},  {"tst reg[X+1], 2", "4A 01 02", nullptr},
    {"tst A, 1", "", "illegal addressing mode"},
    // the branches take a plain expression only; F here is the flags register
    {"jmp f", "", "illegal addressing mode"},   {"call [5]", "", "illegal addressing mode"},
    {"jz A", "", "illegal addressing mode"},    {"xcall X", "", "illegal addressing mode"},
};

TEST(Encode, EveryFormOfEveryClass) {
    for (const form_case& c : form_cases) {
        SCOPED_TRACE(c.line);
        unit_env env;   // a fresh run per line keeps the message limit out of the way
        expect_line(run_line(env, c.line), c.bytes, c.message);
    }
}

TEST(Encode, OperandsAreReadBeforeTheFirstByte) {
    unit_env env;
    assembler_state& st = env.st;
    st.dot->value = 0x40;
    expect_line(run_line(env, "mov [.], ."), "55 40 40", nullptr);
    EXPECT_EQ(st.dot->value, 0x43u);
}

// Displacements counted from location + 1 (jmp, conditional jumps) or + 2 (call, index), at
// the last value in range on each side and one beyond, with the instruction at 0x1000.
struct branch_case { const char* line; const char* bytes; const char* message; };

constexpr branch_case branch_cases[] = {
    {"jmp 2049", "88 00", nullptr},  {"jmp 2048", "87 FF", "branch out of range"},
    {"jmp 6144", "87 FF", nullptr},  {"jmp 6145", "88 00", "branch out of range"},
    {"call 2050", "98 00", nullptr}, {"call 2049", "97 FF", "branch out of range"},
    {"call 6145", "97 FF", nullptr}, {"call 6146", "98 00", "branch out of range"},
    {"jz 2049", "A8 00", nullptr},   {"jz 2048", "A7 FF", "target too far for short jump instruction"},
    {"jz 6144", "A7 FF", nullptr},   {"jz 6145", "A8 00", "target too far for short jump instruction"},
    {"jnc 4097", "D0 00", nullptr},  {"jacc 4096", "EF FF", nullptr},
    {"index 2050", "F8 00", nullptr}, {"index 2049", "F7 FF", "target too far for index instruction"},
    {"index 6145", "F7 FF", nullptr}, {"index 6146", "F8 00", "target too far for index instruction"},
    {"jmp .", "8F FF", nullptr},     {"jmp .+2", "80 01", nullptr},
    {"call .+2", "90 00", nullptr},  {"jc .", "CF FF", nullptr},
    // far beyond the range: cut to 12 bits, and no overflow in the arithmetic
    {"jmp 0xFFFFFFFF", "8F FE", "branch out of range"},
    {"jnz 0x80001000", "BF FF", "target too far for short jump instruction"},
};

TEST(Encode, RelativeFieldAtTheRangeEdges) {
    for (const branch_case& c : branch_cases) {
        SCOPED_TRACE(c.line);
        unit_env env;
        assembler_state& st = env.st;
        st.dot->value = 0x1000;
        expect_line(run_line(env, c.line), c.bytes, c.message);
    }
}

// Runs lines in pass 0, where names and areas are created, then starts pass 3 as the pass
// loop does: every area back at 0 and the area "text" (index 0) current.
void start_last_pass(assembler_state& st) {
    st.pass = 3;
    area_record* text = nullptr;
    for (area_record* a = st.area_list; a; a = a->next) {
        a->size = 0;
        a->saved_drift = 0;
        if (a->index == 0) text = a;
    }
    st.label_drift = 0;
    switch_area(st, text);
    st.dot->value = 0;
}

// In pass 0: the area "other" (index 1) with the label lab at offset 2.
void define_other_area(unit_env& env) {
    for (const char* line : {".area other", "nop", "nop", "lab: nop", ".area text"})
        run_line(env, line);
}

TEST(Encode, BranchToAnotherAreaLeavesThePcRelativeWordToTheLinker) {
    struct reloc_case { const char* line; const char* bytes; const char* addend; };
    // addend: the label's offset, one more for the jumps counted from location + 1
    constexpr reloc_case cases[] = {
        {"jz lab", "A0 00", "00 03"},    {"jmp lab", "80 00", "00 03"},
        {"call lab", "90 00", "00 02"},  {"index lab", "F0 00", "00 02"},
        {"jnz lab+5", "B0 00", "00 08"},
    };
    for (const reloc_case& c : cases) {
        SCOPED_TRACE(c.line);
        unit_env env(0);
        assembler_state& st = env.st;
        define_other_area(env);
        start_last_pass(st);
        expect_line(run_line(env, c.line), c.bytes, nullptr);
        write_record(st);
        // the record belongs to area 0; the entry: PC-relative word at offset 2, area 1
        EXPECT_EQ(env.object_text(), std::string("T 00 00 ") + c.bytes +
                                         "\nR 00 00 00 00 04 02 00 01 " + c.addend + "\n");
    }
}

TEST(Encode, BranchToAnExternalNameIsRelocatedAgainstTheName) {
    unit_env env(1);
    assembler_state& st = env.st;
    run_line(env, "index outside");   // pass 1 makes the name an external reference
    symbol* ext = symbol_find(st, "outside");
    ASSERT_NE(ext, nullptr);
    ext->index = 2;                    // as the header of the last pass numbers it
    start_last_pass(st);
    expect_line(run_line(env, "nop"), "40", nullptr);
    expect_line(run_line(env, "index outside"), "F0 00", nullptr);
    write_record(st);
    EXPECT_EQ(env.object_text(), "T 00 00 40 F0 00\nR 00 00 00 00 06 03 00 02 00 00\n");
}

// A name that .export declared gets an area only when a later pass assembles its label: its
// value is then not a user symbol's and cannot be relocated.
TEST(Encode, ExportedNameWithoutDefinitionIsARelocationError) {
    for (const char* line : {"jz late", "index late", "jmp late", "call late"}) {
        SCOPED_TRACE(line);
        unit_env env(0);
        assembler_state& st = env.st;
        define_other_area(env);
        run_line(env, ".export late");
        start_last_pass(st);
        symbol* late = symbol_find(st, "late");
        ASSERT_NE(late, nullptr);
        ASSERT_EQ(late->type, S_EXPORTED);
        late->area = symbol_find(st, "lab")->area;
        st.line_number = 7;
        testing::internal::CaptureStdout();
        line_result got = run_line(env, line);
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Line    7, pass 3, actually, it's a symbol not found error\n");
        expect_line(got, "", "relocation error");
        EXPECT_EQ(st.dot->value, 0u);
    }
}

// xcall/xjmp: the form chosen from the pass, the area and the estimated distance; the
// location shows the length in every pass, the bytes show the form in pass 3.
struct xbranch_case {
    int pass;
    uint32_t location;
    int32_t drift;
    const char* line;
    uint32_t length;
    const char* bytes;   // pass 3 only
};

constexpr xbranch_case xbranch_cases[] = {
    {3, 0, 0, "xcall 100", 2, "90 62"},
    {3, 0, 0, "xcall 3000", 3, "7C 0B B8"},
    {3, 0, 0, "xcall 2049", 2, "97 FF"},      // displacement 2047 from location + 2
    {3, 0, 0, "xcall 2050", 3, "7C 08 02"},
    {3, 0, 0, "xjmp 2048", 2, "87 FF"},       // 2047 from location + 1
    {3, 0, 0, "xjmp 2049", 3, "7D 08 01"},
    {3, 0x1000, 0, "xjmp 2049", 2, "88 00"},  // -2048
    {3, 0x1000, 0, "xjmp 2048", 3, "7D 08 00"},
    {3, 0, 0, "xcall lab", 3, "7C 00 02"},    // another area
    {3, 0, 0, "xjmp nowhere", 3, "7D 00 00"}, // an external name
    {0, 0, 0, "xcall 3000", 2, ""},           // pass 0 assumes every one short
    {0, 0, 0, "xcall lab", 2, ""},
    {0, 0, 0, "xcall nowhere", 2, ""},
    // pass 1: a forward target still holds its earlier address, corrected by the drift
    {1, 0, 10, "xjmp 2058", 2, ""},
    {1, 0, 0, "xjmp 2058", 3, ""},
    {1, 3000, -10, "xjmp 950", 3, ""},        // a backward target is not corrected
};

TEST(Encode, XbranchChoosesShortOrLong) {
    for (const xbranch_case& c : xbranch_cases) {
        SCOPED_TRACE(c.line);
        unit_env env(0);
        assembler_state& st = env.st;
        define_other_area(env);
        start_last_pass(st);
        st.pass = c.pass;
        st.long_branch_count = 0;
        st.dot->value = c.location;
        st.label_drift = c.drift;
        expect_line(run_line(env, c.line), c.bytes, nullptr);
        EXPECT_EQ(st.dot->value - c.location, c.length);
        EXPECT_EQ(st.long_branch_count, c.length == 3 ? 1 : 0);
    }
}

// ---- the operand parser ----

struct operand_case {
    const char* text;
    int mode;
    uint32_t value;
    const char* rest;      // the text left after the operand
    const char* message;
};

constexpr operand_case operand_cases[] = {
    {"A", AM_A, 0, "", nullptr},           {"a,", AM_A, 0, ",", nullptr},
    {"x", AM_X, 0, "", nullptr},           {"F", AM_F, 0, "", nullptr},
    {"sp", AM_SP, 0, "", nullptr},         {"Sp ]", AM_SP, 0, " ]", nullptr},
    {"a+1", AM_A, 0, "+1", nullptr},       // the register, then text the comma check meets
    {"#5", AM_EXPR, 5, "", nullptr},       {"  7 ", AM_EXPR, 7, "", nullptr},
    {"[X]", AM_INDEXED, 0, "", nullptr},   {"[ x ]", AM_INDEXED, 0, "", nullptr},
    {"[X+2]", AM_INDEXED, 2, "", nullptr}, {"[X-2]", AM_INDEXED, 0xFFFFFFFE, "", nullptr},
    {"[ X + 3 ],", AM_INDEXED, 3, ",", nullptr},
    {"[0x10]", AM_DIRECT, 0x10, "", nullptr},
    {"REG[0x10]", AM_REG, 0x10, "", nullptr},
    {"reg[x+1]", AM_REG_INDEXED, 1, "", nullptr},
    {"rEg[X]", AM_REG_INDEXED, 0, "", nullptr},
    {"[X++5]", AM_INDEXED, 5, "", nullptr}, {"reg[ 7 ] ,", AM_REG, 7, " ,", nullptr},
    {"[x\t]", AM_INDEXED, 0, "", nullptr},  {"a\r", AM_A, 0, "\r", nullptr},
    {"[X*2]", AM_INDEXED, 0, "]", "\"[X\" must be followed by ']', '+', or '-'"},
    {"[X*2]", AM_INDEXED, 0, "]", "'[' addressing mode must end with ']'"},
    {"[5", AM_DIRECT, 5, "", "'[' addressing mode must end with ']'"},
    {"reg[5", AM_REG, 5, "", "'[' addressing mode must end with ']'"},
};

TEST(Operand, RegistersAndBrackets) {
    for (const operand_case& c : operand_cases) {
        SCOPED_TRACE(c.text);
        unit_env env;
        assembler_state& st = env.st;
        env.set_line(c.text);
        expr_value e{};
        testing::internal::CaptureStderr();
        int mode = parse_operand(st, &e);
        std::fflush(stderr);
        std::string messages = testing::internal::GetCapturedStderr();
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(e.e_value, c.value);
        EXPECT_EQ(std::string(st.cursor), c.rest);
        if (c.message)
            EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
        else
            EXPECT_EQ(messages, "");
    }
}

// Names that only start like a register are expressions; a blank breaks the reg[ prefix.
TEST(Operand, NamesThatLookLikeRegisters) {
    for (const char* text : {"ax", "f1", "spot", "xyz", "a.b", "s"}) {
        SCOPED_TRACE(text);
        unit_env env;
        assembler_state& st = env.st;
        env.set_line(text);
        expr_value e{};
        EXPECT_EQ(parse_operand(st, &e), AM_EXPR);
        EXPECT_TRUE(is_relocatable(e));    // an external reference in the last pass
        EXPECT_STREQ(st.cursor, "");
    }
    unit_env env;
    assembler_state& st = env.st;
    env.set_line("[xyz]");
    expr_value e{};
    EXPECT_EQ(parse_operand(st, &e), AM_DIRECT);
    env.set_line("reg [0x10]");
    e = expr_value{};
    EXPECT_EQ(parse_operand(st, &e), AM_EXPR);
    EXPECT_STREQ(st.cursor, "[0x10]");
}

}  // namespace
