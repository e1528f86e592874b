// The emission operations and code records, the object file head, and the listing lines.
#include <gtest/gtest.h>

#include <string>

#include "test_support.hpp"

namespace {

// Builds the value the evaluator would give for an address inside an area: a base record plus an
// offset. The base decides what the relocation entry refers to, here the area's own index. Passing
// a null area is meant for extern_value, which sets its own base afterwards.
expr_value area_value(area_record* area, uint32_t value, uint8_t reloc_type = 0) {
    expr_value v{};
    v.e_mode = S_USER;
    v.reloc_type = reloc_type;
    v.e_value = value;
    v.e_base = area;
    return v;
}

// Starts from area_value with no area, so the mode, relocation type and offset are filled in
// alike, then makes the symbol the base and sets E_EXTERN. The relocation entry then carries the
// symbol's index, so a test that checks it must have that index set before emitting.
expr_value extern_value(symbol* sym, uint32_t value, uint8_t reloc_type = 0) {
    expr_value v = area_value(nullptr, value, reloc_type);
    v.e_flags = E_EXTERN;
    v.e_base = sym;
    return v;
}

// What the driver does after pass 3: the impossible reservation writes the pending record.
std::string flushed_object(assembler_state& st, unit_env& env) {
    // A record stays in memory until something forces it out, so without this call the last T and
    // R lines would be absent from the text. The cases below show at most 14 text bytes in a
    // record, so 1000 can never fit.
    reserve_record(st, 1000, 1000);
    return env.object_text();
}

// ---- record splitting ----

enum item_kind { ITEM_BYTE, ITEM_WORD, ITEM_RELOC_BYTE, ITEM_RELOC_WORD, ITEM_PCREL };

// Item i has the value i (PC-relative items: the word 8000 and the addend 0100 + i), all
// relative to the area text (index 0) where relocated.
void emit_items(assembler_state& st, item_kind kind, int count) {
    // The location starts at 0 and moves with the items, so the address on the second T line tells
    // how many locations the first record covered.
    for (int i = 0; i < count; ++i) {
        uint32_t n = static_cast<uint32_t>(i);
        expr_value v = area_value(st.area_list, kind == ITEM_PCREL ? 0x8000 : n);
        switch (kind) {
        case ITEM_BYTE:       emit_byte(st, n); break;
        case ITEM_WORD:       emit_word(st, n); break;
        case ITEM_RELOC_BYTE: emit_reloc_byte(st, &v, 0); break;
        case ITEM_RELOC_WORD: emit_reloc_word(st, &v, 0); break;
        // The addend belongs to the word emitted just before it, so the two calls must stay
        // together and in this order. The addend appears in the R line only; the text keeps 8000.
        case ITEM_PCREL:      emit_reloc_word(st, &v, RELOC_PCREL); emit_reloc_addend(st, 0x100 + n); break;
        }
    }
}

struct split_case { const char* what; item_kind kind; int count; const char* object; };
// A T line has two address bytes and an R line four head bytes, both within 16 bytes. That leaves
// 14 bytes of text, or three plain entries of four bytes (4 + 3 * 4 = 16). With an addend an entry
// takes six, so two fit (4 + 2 * 6 = 16). The second byte of an entry is an offset into the T line
// that counts the address bytes, hence 02 for the first item. Relocated bytes take two text bytes
// but one location, so the fourth starts at address 0003, not 0006.
const split_case split_cases[] = {
    {"15 bytes: 14 per text line", ITEM_BYTE, 15,
     "T 00 00 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D\nR 00 00 00 00\n"
     "T 00 0E 0E\nR 00 00 00 00\n"},
    {"8 words: 7 per text line", ITEM_WORD, 8,
     "T 00 00 00 00 00 01 00 02 00 03 00 04 00 05 00 06\nR 00 00 00 00\n"
     "T 00 0E 00 07\nR 00 00 00 00\n"},
    {"4 relocated bytes: 3 entries, the 4th at its own address", ITEM_RELOC_BYTE, 4,
     "T 00 00 00 00 00 01 00 02\nR 00 00 00 00 09 02 00 00 09 04 00 00 09 06 00 00\n"
     "T 00 03 00 03\nR 00 00 00 00 09 02 00 00\n"},
    {"4 relocated words: 3 entries", ITEM_RELOC_WORD, 4,
     "T 00 00 00 00 00 01 00 02\nR 00 00 00 00 00 02 00 00 00 04 00 00 00 06 00 00\n"
     "T 00 06 00 03\nR 00 00 00 00 00 02 00 00\n"},
    {"3 PC-relative words: 2 entries with addends", ITEM_PCREL, 3,
     "T 00 00 80 00 80 00\nR 00 00 00 00 04 02 00 00 01 00 04 04 00 00 01 01\n"
     "T 00 04 80 00\nR 00 00 00 00 04 02 00 00 01 02\n"},
};

TEST(CodeRecords, SplitAtSixteenBytes) {
    for (const split_case& c : split_cases) {
        unit_env env;
        assembler_state& st = env.st;
        emit_items(st, c.kind, c.count);
        EXPECT_EQ(flushed_object(st, env), c.object) << c.what;
    }
}

TEST(CodeRecords, MixedItemsShareOneRecordUntilFull) {
    unit_env env;
    assembler_state& st = env.st;
    expr_value v = area_value(st.area_list, 0x1234);
    emit_byte(st, 0xAB);                 // 1 text byte
    emit_reloc_word(st, &v, 0);          // 2 text, 4 reloc
    emit_long(st, 0x12345678);           // 4 text
    emit_word(st, 0xBEEF);               // 2 text: 9 code bytes so far
    emit_long(st, 0xCAFEF00D);           // 13
    emit_word(st, 0x0102);               // 15 > 14: a new record at address 0D
    EXPECT_EQ(st.dot->value, 15u);
    // The relocated word has offset 03: two address bytes and AB come before it. The second record
    // starts at 0D because 13 locations were used, and it has no entry since its word is absolute.
    EXPECT_EQ(flushed_object(st, env),
              "T 00 00 AB 12 34 12 34 56 78 BE EF CA FE F0 0D\nR 00 00 00 00 00 03 00 00\n"
              "T 00 0D 01 02\nR 00 00 00 00\n");
}

struct flags_case { bool byte; bool external; uint8_t reloc_type; const char* reloc_line; };
// The first entry byte is a sum of flags: 09 for a byte, 02 for an external symbol, 40 for
// RELOC_HIGH_BYTE. An external high byte is thus 09 + 02 + 40 = 4B. The last two bytes are the
// index, 0 for the area text or 5 for the symbol.
constexpr flags_case flags_cases[] = {
    {true, false, 0, "R 00 00 00 00 09 02 00 00\n"},
    {true, false, RELOC_HIGH_BYTE, "R 00 00 00 00 49 02 00 00\n"},
    {true, true, 0, "R 00 00 00 00 0B 02 00 05\n"},
    {true, true, RELOC_HIGH_BYTE, "R 00 00 00 00 4B 02 00 05\n"},
    {false, false, 0, "R 00 00 00 00 00 02 00 00\n"},
    {false, false, RELOC_HIGH_BYTE, "R 00 00 00 00 40 02 00 00\n"},
    {false, true, 0, "R 00 00 00 00 02 02 00 05\n"},
    {false, true, RELOC_HIGH_BYTE, "R 00 00 00 00 42 02 00 05\n"},
};

TEST(CodeRecords, RelocationFlagsAndIndexes) {
    for (const flags_case& c : flags_cases) {
        unit_env env;
        assembler_state& st = env.st;
        symbol* ext = new_symbol(st, "ext");
        // Set by hand, because neither close_symbols nor write_object_header runs here. A value
        // other than 0 keeps the symbol's index distinct from that of the area text.
        ext->index = 5;
        expr_value v = c.external ? extern_value(ext, 0x1234, c.reloc_type)
                                  : area_value(st.area_list, 0x1234, c.reloc_type);
        if (c.byte) emit_reloc_byte(st, &v, v.reloc_type);
        else emit_reloc_word(st, &v, v.reloc_type);
        // A relocated byte travels as its whole word but takes one location.
        EXPECT_EQ(st.dot->value, c.byte ? 1u : 2u);
        // The line's code bytes show the low byte 34 even with RELOC_HIGH_BYTE. Choosing the high
        // byte is left to the flag in the relocation entry, which is why the object file carries
        // the whole word 1234.
        EXPECT_EQ(env.code_bytes(), c.byte ? "34" : "12 34");
        EXPECT_EQ(flushed_object(st, env), std::string("T 00 00 12 34\n") + c.reloc_line)
            << c.byte << c.external << int(c.reloc_type);
    }
}

// A zeroed value has no base, so no entry is written and the relocation type changes nothing. The
// value is simply cut to size: 123FF gives FF as a byte and 23FF as a word. Unlike a relocated
// byte, the absolute one takes a single byte of text.
TEST(CodeRecords, AbsoluteValuesAreNotRelocated) {
    unit_env env;
    assembler_state& st = env.st;
    expr_value v{};
    v.e_value = 0x123FF;
    emit_reloc_byte(st, &v, 0);
    emit_reloc_word(st, &v, RELOC_HIGH_BYTE);
    EXPECT_EQ(env.code_bytes(), "FF 23 FF");
    EXPECT_EQ(flushed_object(st, env), "T 00 00 FF 23 FF\nR 00 00 00 00\n");
}

TEST(CodeRecords, EarlierPassesOnlyMoveTheLocation) {
    for (int pass = 0; pass < 3; ++pass) {
        unit_env env(pass);
        assembler_state& st = env.st;
        expr_value v = area_value(st.area_list, 1);
        emit_byte(st, 1);
        emit_word(st, 2);
        emit_long(st, 3);
        emit_reloc_byte(st, &v, 0);
        emit_reloc_word(st, &v, RELOC_PCREL);
        emit_reloc_addend(st, 4);
        break_record(st);
        // The sum is 1 + 2 + 4 + 1 + 2 = 10; the addend takes no location. These sizes must equal
        // those of pass 3, or labels would get addresses that the emitted code does not have.
        EXPECT_EQ(st.dot->value, 10u) << pass;
        EXPECT_EQ(line_code_count(st), 0) << pass;
        EXPECT_EQ(flushed_object(st, env), "") << pass;
    }
}

// The T line has room for two address bytes, so location 12345 is written as 23 45 and the upper
// digits are dropped.
TEST(CodeRecords, AddressIsCutToSixteenBits) {
    unit_env env;
    assembler_state& st = env.st;
    st.dot->value = 0x12345;
    emit_byte(st, 0x77);
    EXPECT_EQ(flushed_object(st, env), "T 23 45 77\nR 00 00 00 00\n");
}

// Needs the area record: switch_area ends the record.
TEST(CodeRecords, AreaSwitchStartsANewRecord) {
    unit_env env;
    assembler_state& st = env.st;
    area_record* text = st.area_list;
    area_record* code = new_area(st, "code", 0);
    emit_byte(st, 0xAA);
    switch_area(st, code);
    emit_byte(st, 0xBB);
    switch_area(st, text);
    switch_area(st, code);                     // nothing emitted since: no empty record
    switch_area(st, text);
    emit_byte(st, 0xCC);
    // Going back to text resumes at 0001, after AA, so an area's location survives the switch away
    // from it. The last two bytes of the R line name the area: 0 for text, 1 for code.
    EXPECT_EQ(flushed_object(st, env),
              "T 00 00 AA\nR 00 00 00 00\nT 00 00 BB\nR 00 00 00 01\nT 00 01 CC\nR 00 00 00 00\n");
}

// A record carries one address for its whole text, so code at a moved location needs a record of
// its own. The new address is taken when the next byte is emitted, not at the break: 0040 is set
// afterwards and still appears. The second break finds nothing pending and writes no empty record.
TEST(CodeRecords, BreakRecordStartsAtTheNewLocation) {
    unit_env env;
    assembler_state& st = env.st;
    emit_byte(st, 1);
    break_record(st);
    break_record(st);
    st.dot->value = 0x40;
    emit_byte(st, 2);
    EXPECT_EQ(flushed_object(st, env), "T 00 00 01\nR 00 00 00 00\nT 00 40 02\nR 00 00 00 00\n");
}

TEST(CodeRecords, LineCodeKeepsTheFirst512Bytes) {
    unit_env env;
    assembler_state& st = env.st;
    for (int i = 0; i < 600; ++i) emit_byte(st, static_cast<uint32_t>(i));
    EXPECT_EQ(line_code_count(st), 512);
    EXPECT_EQ(line_code_bytes(st)[511], 511 & 0xFF);
    std::string object = flushed_object(st, env);
    // Every byte still reaches the object file: 42 full records of 14 and one of 12.
    size_t text_lines = 0;
    // The first search matches the T at the very start, which has no newline before it; the later
    // ones need the newline so that only line starts count.
    for (size_t p = object.find("T "); p != std::string::npos; p = object.find("\nT ", p + 1))
        ++text_lines;
    EXPECT_EQ(text_lines, 43u);
    // The last record starts at 42 * 14 = 588 = 024C, and its first byte is 588 cut to 4C. Twelve
    // bytes follow up to 57, the low byte of 599.
    EXPECT_NE(object.find("T 02 4C 4C 4D 4E 4F 50 51 52 53 54 55 56 57\n"), std::string::npos);
    clear_line_code(st);
    EXPECT_EQ(line_code_count(st), 0);
}

// ---- object file head ----

// The worked example: .area code / tbl:: .byte 0x12, 0x34 / .word tbl / .word ext+2.
// Needs the area record.
TEST(ObjectFile, WorkedExample) {
    // Plays the passes by hand, and the order matters: the label and reference are entered first,
    // the area size is stored next, then symbols are closed and the header written, and only then
    // is code emitted.
    unit_env env(0);
    assembler_state& st = env.st;
    std::snprintf(st.module_name, sizeof st.module_name, "demo.s");
    area_record* code = new_area(st, "code", 0);
    switch_area(st, code);
    symbol* tbl = symbol_resolve(st, "tbl", MODE_DEFINE);
    tbl->flags |= SYM_GLOBAL;
    st.pass = 1;
    symbol* ext = symbol_enter(st, "ext", MODE_REFER);          // as the evaluator makes a ref
    ext->flags |= SYM_GLOBAL;
    st.dot->value = 6;
    switch_area(st, code);                                      // end of pass 2: the size is kept

    st.pass = 3;
    close_symbols(st);
    write_object_header(st);
    // Must come after the header, which prints the stored size 6. Pass 3 then counts its locations
    // from zero again.
    for (area_record* a = st.area_list; a; a = a->next) a->size = 0;
    st.dot->area = code;
    st.dot->value = 0;
    emit_byte(st, 0x12);
    emit_byte(st, 0x34);
    expr_value word_tbl = area_value(code, tbl->value);
    emit_reloc_word(st, &word_tbl, word_tbl.reloc_type);
    expr_value word_ext = extern_value(ext, 2);
    emit_reloc_word(st, &word_ext, word_ext.reloc_type);
    // The word tbl is 0000 with entry 00 04 00 01: offset 4, area index 1. The word ext+2 holds
    // only the 2, with entry 02 06 00 00: external, offset 6, symbol index 0.
    EXPECT_EQ(flushed_object(st, env),
              "XH\n"
              "H 2 areas 2 global symbols\n"
              "M demo.s\n"
              "S ext Ref0000\n"
              "A text size 0 flags 0\n"
              "A code size 6 flags 0\n"
              "S tbl Def0000\n"
              "T 00 00 12 34 00 00 00 02\n"
              "R 00 00 00 01 00 04 00 01 02 06 00 00\n");
    // The indexes follow the order of the S lines: ext stands before the areas and tbl under its
    // area code.
    EXPECT_EQ(ext->index, 0);
    EXPECT_EQ(tbl->index, 1);
}

// Needs the area record for the ten areas.
TEST(ObjectFile, HeaderCountsAreUnpaddedHexAndModuleIsOptional) {
    unit_env env(0);
    assembler_state& st = env.st;
    for (int i = 1; i < 10; ++i) {
        std::string name = "a" + std::to_string(i);
        // Together with text this makes ten areas, so the header count is the single digit A. The
        // last size is 1F0 * 9 = 1170, also in hex.
        new_area(st, name.c_str(), i == 9 ? AREA_ABS | AREA_OVR | AREA_RAM : 0)->size = 0x1F0u * i;
    }
    std::string object;
    write_object_header(st);
    object = env.object_text();
    EXPECT_EQ(object.substr(0, 29), "XH\nH A areas 0 global symbols");
    EXPECT_EQ(object.find("\nM "), std::string::npos);
    EXPECT_NE(object.find("\nA text size 0 flags 0\nA a1 size 1F0 flags 0\n"), std::string::npos);
    EXPECT_EQ(object.substr(object.size() - 25), "\nA a9 size 1170 flags 2C\n");
}

TEST(ObjectFile, NoAreasAtAll) {
    unit_env env;
    assembler_state& st = env.st;
    st.area_list = nullptr;
    std::snprintf(st.module_name, sizeof st.module_name, "m.s");
    write_object_header(st);
    EXPECT_EQ(env.object_text(), "XH\nH 0 areas 0 global symbols\nM m.s\n");
}

// Def and Ref values are padded to four digits, and a wider value such as FFFFFFF0 is printed in
// full. Names are cut to 128 characters, and a symbol whose type was never set to S_USER is
// written as Ref.
TEST(ObjectFile, SymbolLineKinds) {
    unit_env env;
    assembler_state& st = env.st;
    std::string long_name(150, 'n');
    symbol* def = new_symbol(st, "main");
    def->type = S_USER;
    def->value = 0x1A;
    symbol* equ = new_symbol(st, "neg");
    equ->type = S_USER;
    equ->flags = SYM_EQU | SYM_GLOBAL;
    equ->value = 0xFFFFFFF0u;
    symbol* ref = new_symbol(st, long_name.c_str());
    ref->flags = SYM_EQU;                                   // the type decides first
    write_symbol_line(st, def);
    write_symbol_line(st, equ);
    write_symbol_line(st, ref);
    EXPECT_EQ(env.object_text(), "S main Def001A\nS neg EquFFFFFFF0\nS " +
                                     std::string(128, 'n') + " Ref0000\n");
}

// ---- listing ----

struct listing_case { int form; uint32_t address; const char* code; const char* text;
                      const char* line; };
// The text normally starts after 16 characters, with at least one space after the code. Eight code
// digits end at 14, so x stands at offset 16; ten end at 16, so x moves to 17. The tab reaches
// offset 24 in both. LIST_ADDRESS puts eleven spaces after the address however wide it is, and
// keeps tabs as they are. LIST_NONE writes nothing, even when there is code.
const listing_case listing_cases[] = {
    {LIST_CODE, 0x0000, "1234", "tbl::\t.byte 0x12, 0x34",
     " 0000 1234      tbl::   .byte 0x12, 0x34\n"},
    {LIST_CODE, 0x0002, "0000", "\t.word tbl", " 0002 0000              .word tbl\n"},
    {LIST_CODE, 0x0010, "123456789ABC", "\tfoo", " 0010 123456789ABC      foo\n"},
    {LIST_CODE, 0x0000, "0102030405", "x\ty", " 0000 0102030405 x      y\n"},
    {LIST_CODE, 0x0000, "01020304", "x\ty", " 0000 01020304  x       y\n"},
    {LIST_CODE, 0x0007, "", "\t.macro m", " 0007                   .macro m\n"},
    // A wider address moves the text right; the tab still counts from column 17.
    {LIST_CODE, 0x12345, "AB", "\tnop", " 12345 AB                nop\n"},
    {LIST_SOURCE, 0x0004, "", "\t.area code", "                        .area code\n"},
    {LIST_SOURCE, 0x0004, "", "abc\td", "                abc     d\n"},
    {LIST_ADDRESS, 0x1234, "", "loop:\t; tab kept", " 1234           loop:\t; tab kept\n"},
    {LIST_ADDRESS, 0xFFFFFFFBu, "", "neg\tequ -5", " FFFFFFFB           neg\tequ -5\n"},
    {LIST_NONE, 0x0000, "12", "\tnop", ""},
};

// Fills the line's code through emit_byte, two hex digits at a time, so it needs an environment in
// pass 3; earlier passes record no line code. An odd last digit is ignored, and the loop never
// steps beyond the terminator.
void load_code(assembler_state& st, const char* hex) {
    clear_line_code(st);
    for (const char* p = hex; p[0] && p[1]; p += 2)
        emit_byte(st, static_cast<uint32_t>(std::stoul(std::string(p, 2), nullptr, 16)));
}

TEST(Listing, FormsAndColumns) {
    for (const listing_case& c : listing_cases) {
        unit_env env;
        assembler_state& st = env.st;
        load_code(st, c.code);
        env.set_line(c.text);
        st.listing_form = c.form;
        // The address is set on its own and does not follow the location, which load_code has
        // already moved.
        st.listing_address = c.address;
        write_listing_line(st);
        EXPECT_EQ(env.listing_text(), c.line) << c.text;
    }
}

TEST(Listing, AllCodeBytesOnOneLine) {
    unit_env env;
    assembler_state& st = env.st;
    clear_line_code(st);
    for (int i = 0; i < 600; ++i) emit_byte(st, 0xA5);
    env.set_line("\t.ascii long");
    st.listing_form = LIST_CODE;
    st.listing_address = 0;
    write_listing_line(st);
    std::string expected = " 0000 ";
    // Of the 600 bytes emitted only the first 512 are kept for the line, so the listing shows 1024
    // digits.
    for (int i = 0; i < 512; ++i) expected += "A5";
    // The text starts in column 8 + 2 * 512 = 1032, so the tab fills to 1033.
    expected += " " + std::string(1, ' ') + ".ascii long\n";
    EXPECT_EQ(env.listing_text(), expected);
}

// A tab expansion longer than the 1024-byte line is written whole.
TEST(Listing, LongExpansionIsNotCut) {
    unit_env env;
    assembler_state& st = env.st;
    std::string tabs(1000, '\t');
    env.set_line((tabs + "end").c_str());
    st.listing_form = LIST_SOURCE;
    write_listing_line(st);
    // The text starts at 16, a multiple of 8, so every one of the 1000 tabs expands to a full
    // eight spaces.
    EXPECT_EQ(env.listing_text(), std::string(16 + 8000, ' ') + "end\n");
}

}  // namespace
