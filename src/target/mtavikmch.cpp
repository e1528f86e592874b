// The Tavik target: the processor record, the mnemonic rows and the instruction encoder.
// Every class with fixed forms is a constant table of (mode1, mode2, opcode offset, emitted
// operands) run through one matcher; only the relative branches and xcall/xjmp are code.
#include "target.hpp"

#include <cstdio>
#include <iterator>
#include <vector>

#include "../util/diagnostics.hpp"
#include "../util/files.hpp"
#include "../util/source.hpp"
#include "../util/effects.hpp"
#include "../util/facts.hpp"
#include "../expr/expr.hpp"
#include "../output/output.hpp"
#include "../util/util.hpp"
#include "../util/ascii.hpp"


namespace {
constexpr uint32_t alt(uint32_t opcode) { return opcode << 8; }
constexpr uint32_t BOTH = OPND_FIRST | OPND_SECOND;
}  // namespace

//          next     name     code (class | alternate)  base  operand flags
constexpr builtin_row mnemonic_rows[] = {
    {nullptr, "adc",   IC_ALU,                  0x09, BOTH},
    {nullptr, "add",   IC_ADD,                  0x01, BOTH},
    {nullptr, "and",   IC_LOGIC | alt(0x41),    0x21, BOTH},
    {nullptr, "asl",   IC_SHIFT,                0x64, OPND_FIRST},
    {nullptr, "asr",   IC_SHIFT,                0x67, OPND_FIRST},
    {nullptr, "call",  IC_CALL,                 0x90, OPND_FIRST},
    {nullptr, "xcall", IC_XCALL | alt(0x7C),    0x90, OPND_FIRST},
    {nullptr, "cmp",   IC_CMP,                  0x39, BOTH},
    {nullptr, "cpl",   IC_CPL,                  0x73, 0},   // reads its optional operand itself
    {nullptr, "dec",   IC_INCDEC,               0x78, OPND_FIRST},
    {nullptr, "halt",  IC_INHERENT,             0x30, 0},
    {nullptr, "inc",   IC_INCDEC,               0x74, OPND_FIRST},
    {nullptr, "index", IC_INDEX,                0xF0, OPND_FIRST},
    {nullptr, "jacc",  IC_JCOND,                0xE0, OPND_FIRST},
    {nullptr, "jc",    IC_JCOND,                0xC0, OPND_FIRST},
    {nullptr, "jmp",   IC_JMP,                  0x80, OPND_FIRST},
    {nullptr, "xjmp",  IC_XJMP | alt(0x7D),     0x80, OPND_FIRST},
    {nullptr, "jnc",   IC_JCOND,                0xD0, OPND_FIRST},
    {nullptr, "jnz",   IC_JCOND,                0xB0, OPND_FIRST},
    {nullptr, "jz",    IC_JCOND,                0xA0, OPND_FIRST},
    {nullptr, "lcall", IC_LONG,                 0x7C, OPND_FIRST},
    {nullptr, "ljmp",  IC_LONG,                 0x7D, OPND_FIRST},
    {nullptr, "mov",   IC_MOV,                  0x4F, BOTH},
    {nullptr, "mvi",   IC_MVI,                  0x3E, BOTH},
    {nullptr, "nop",   IC_INHERENT,             0x40, 0},
    {nullptr, "or",    IC_LOGIC | alt(0x43),    0x29, BOTH},
    {nullptr, "pop",   IC_STACK,                0x18, OPND_FIRST},
    {nullptr, "push",  IC_STACK,                0x08, OPND_FIRST},
    {nullptr, "ret",   IC_INHERENT,             0x7F, 0},
    {nullptr, "reti",  IC_INHERENT,             0x7E, 0},
    {nullptr, "rlc",   IC_SHIFT,                0x6A, OPND_FIRST},
    {nullptr, "romx",  IC_INHERENT,             0x28, 0},
    {nullptr, "rrc",   IC_SHIFT,                0x6D, OPND_FIRST},
    {nullptr, "sbb",   IC_ALU,                  0x19, BOTH},
    {nullptr, "ssc",   IC_INHERENT,             0x00, 0},
    {nullptr, "sub",   IC_ALU,                  0x11, BOTH},
    {nullptr, "swap",  IC_SWAP,                 0x4B, BOTH},
    {nullptr, "tst",   IC_TST,                  0x47, BOTH},
    {nullptr, "xor",   IC_LOGIC | alt(0x45),    0x31, BOTH},
    {nullptr, nullptr, 0,                       0,    0},
};
static_assert(std::size(mnemonic_rows) == 39 + 1);
static_assert(mnemonic_rows[39].name == nullptr);
// xcall and xjmp share their short opcodes with call and jmp, and their long ones with lcall
// and ljmp.
static_assert(mnemonic_rows[5].value == mnemonic_rows[6].value);
static_assert(mnemonic_rows[15].value == mnemonic_rows[16].value);
static_assert((mnemonic_rows[6].code >> 8) == mnemonic_rows[20].value);
static_assert((mnemonic_rows[16].code >> 8) == mnemonic_rows[21].value);

namespace {

// The operand text of an instruction and how many symbols it read before they were set.
struct operand_reads {
    const char* text;
    const char* text_end;   // where the first operand ends
    std::size_t record_mark;
};

// What follows the opcode byte of a form: the byte of operand 1, of operand 2 (in that
// order), or the word of operand 1.
enum { EMIT_B1 = 1, EMIT_B2 = 2, EMIT_W1 = 4 };

// One instruction form: the two operand modes (0 where no operand is read), the opcode as
// an offset from the row's base opcode, and what is emitted after it.
struct insn_form { uint8_t mode1, mode2, offset, emits; };

constexpr uint8_t NONE = 0;

//                          mode1          mode2      offset  emitted
constexpr insn_form alu_forms[] = {
    {AM_A,       AM_EXPR,     0, EMIT_B2},
    {AM_A,       AM_DIRECT,   1, EMIT_B2},
    {AM_A,       AM_INDEXED,  2, EMIT_B2},
    {AM_DIRECT,  AM_A,        3, EMIT_B1},
    {AM_INDEXED, AM_A,        4, EMIT_B1},
    {AM_DIRECT,  AM_EXPR,     5, EMIT_B1 | EMIT_B2},
    {AM_INDEXED, AM_EXPR,     6, EMIT_B1 | EMIT_B2},
};

// add's own form, before the arithmetic forms: opcode 38 from the base 01.
constexpr insn_form add_forms[] = {
    {AM_SP,      AM_EXPR,  0x37, EMIT_B2},
};

// and/or/xor in the register space; the offsets count from the row's alternate opcode.
constexpr insn_form logic_reg_forms[] = {
    {AM_REG,         AM_EXPR, 0, EMIT_B1 | EMIT_B2},
    {AM_REG_INDEXED, AM_EXPR, 1, EMIT_B1 | EMIT_B2},
};

constexpr insn_form shift_forms[] = {
    {AM_A,       NONE,        0, 0},
    {AM_DIRECT,  NONE,        1, EMIT_B1},
    {AM_INDEXED, NONE,        2, EMIT_B1},
};

constexpr insn_form cmp_forms[] = {
    {AM_A,       AM_EXPR,     0, EMIT_B2},
    {AM_A,       AM_DIRECT,   1, EMIT_B2},
    {AM_A,       AM_INDEXED,  2, EMIT_B2},
    {AM_DIRECT,  AM_EXPR,     3, EMIT_B1 | EMIT_B2},
    {AM_INDEXED, AM_EXPR,     4, EMIT_B1 | EMIT_B2},
};

constexpr insn_form cpl_forms[] = {
    {AM_A,       NONE,        0, 0},
};

constexpr insn_form incdec_forms[] = {
    {AM_A,       NONE,        0, 0},
    {AM_X,       NONE,        1, 0},
    {AM_DIRECT,  NONE,        2, EMIT_B1},
    {AM_INDEXED, NONE,        3, EMIT_B1},
};

// lcall/ljmp: the 16-bit absolute target, relocated by the linker when relocatable.
constexpr insn_form long_forms[] = {
    {AM_EXPR,    NONE,        0, EMIT_W1},
};

constexpr insn_form mov_forms[] = {
    {AM_X,           AM_SP,       0x00, 0},
    {AM_A,           AM_EXPR,     0x01, EMIT_B2},
    {AM_A,           AM_DIRECT,   0x02, EMIT_B2},
    {AM_A,           AM_INDEXED,  0x03, EMIT_B2},
    {AM_DIRECT,      AM_A,        0x04, EMIT_B1},
    {AM_INDEXED,     AM_A,        0x05, EMIT_B1},
    {AM_DIRECT,      AM_EXPR,     0x06, EMIT_B1 | EMIT_B2},
    {AM_INDEXED,     AM_EXPR,     0x07, EMIT_B1 | EMIT_B2},
    {AM_X,           AM_EXPR,     0x08, EMIT_B2},
    {AM_X,           AM_DIRECT,   0x09, EMIT_B2},
    {AM_X,           AM_INDEXED,  0x0A, EMIT_B2},
    {AM_DIRECT,      AM_X,        0x0B, EMIT_B1},
    {AM_A,           AM_X,        0x0C, 0},
    {AM_X,           AM_A,        0x0D, 0},
    {AM_A,           AM_REG,      0x0E, EMIT_B2},
    {AM_A,           AM_REG_INDEXED, 0x0F, EMIT_B2},
    {AM_DIRECT,      AM_DIRECT,   0x10, EMIT_B1 | EMIT_B2},
    {AM_REG,         AM_A,        0x11, EMIT_B1},
    {AM_REG_INDEXED, AM_A,        0x12, EMIT_B1},
    {AM_REG,         AM_EXPR,     0x13, EMIT_B1 | EMIT_B2},
    {AM_REG_INDEXED, AM_EXPR,     0x14, EMIT_B1 | EMIT_B2},
};
static_assert(std::size(mov_forms) == 21);
static_assert(0x4F + mov_forms[20].offset == 0x63);

constexpr insn_form mvi_forms[] = {
    {AM_A,       AM_DIRECT,   0, EMIT_B2},
    {AM_DIRECT,  AM_A,        1, EMIT_B1},
};

// Nothing is read, so both modes stay 0.
constexpr insn_form inherent_forms[] = {
    {NONE,       NONE,        0, 0},
};

constexpr insn_form stack_forms[] = {
    {AM_A,       NONE,        0, 0},
    {AM_X,       NONE,        8, 0},
};

// Tried as written and then with the operands exchanged, so the memory operand is always
// the second of the pair.
constexpr insn_form swap_forms[] = {
    {AM_A,       AM_X,        0, 0},
    {AM_A,       AM_DIRECT,   1, EMIT_B2},
    {AM_X,       AM_DIRECT,   2, EMIT_B2},
    {AM_SP,      AM_A,        3, 0},
};

constexpr insn_form tst_forms[] = {
    {AM_DIRECT,      AM_EXPR, 0, EMIT_B1 | EMIT_B2},
    {AM_INDEXED,     AM_EXPR, 1, EMIT_B1 | EMIT_B2},
    {AM_REG,         AM_EXPR, 2, EMIT_B1 | EMIT_B2},
    {AM_REG_INDEXED, AM_EXPR, 3, EMIT_B1 | EMIT_B2},
};

// The flags form of and/or/xor: base opcode -> opcode of "op F, expr".
struct flags_form { uint8_t base, opcode; };
constexpr flags_form logic_flags_forms[] = {{0x21, 0x70}, {0x29, 0x71}, {0x31, 0x72}};

constexpr int32_t BRANCH_MIN = -2048;
constexpr int32_t BRANCH_MAX = 2047;

// An operand byte is the low 8 bits of the value; only a symbol-derived value can carry a
// relocation, so plain numbers go out directly.
inline void emit_operand_byte(assembler_state& st, const expr_value& e) {
    check_field(st, e, false);
    if (e.e_mode == S_USER) emit_reloc_byte(st, &e, e.reloc_type);
    else emit_byte(st, e.e_value);
}

void emit_operand_word(assembler_state& st, const expr_value& e) {
    check_field(st, e, true);
    if (e.e_mode == S_USER) emit_reloc_word(st, &e, e.reloc_type);
    else emit_word(st, e.e_value);
}

// Looks the pair of modes up in the forms and emits the match. False when none matches, so
// that a class can go on to its next table.
template <std::size_t N>
bool encode_forms(assembler_state& st, const insn_form (&forms)[N], uint32_t base, int m1, int m2,
                  const expr_value& e1, const expr_value& e2) {
    for (const insn_form& f : forms) {
        if (f.mode1 != m1 || f.mode2 != m2) continue;
        emit_byte(st, base + f.offset);
        if (f.emits & EMIT_B1) emit_operand_byte(st, e1);
        if (f.emits & EMIT_B2) emit_operand_byte(st, e2);
        if (f.emits & EMIT_W1) emit_operand_word(st, e1);
        return true;
    }
    return false;
}

void illegal_mode(assembler_state& st) { asm_error(st, "illegal addressing mode"); }

// The 12-bit relative field: the displacement's bits 8-11 in the low nibble of the opcode,
// its low byte after it. Out-of-range displacements are cut to 12 bits the same way.
inline void emit_relative(assembler_state& st, uint32_t opcode, int32_t d) {
    emit_byte(st, opcode | ((d >> 8) & 0x0F));
    emit_byte(st, static_cast<uint32_t>(d) & 0xFF);
}

bool out_of_range(int32_t d) { return d < BRANCH_MIN || d > BRANCH_MAX; }

// An absolute target counts as one in the current area.
bool in_current_area(assembler_state& st, const expr_value& e) {
    return e.e_base == nullptr || e.e_base == st.dot->area;
}

// target - location - k with 32-bit wrap-around, read as two's complement, so no operand
// value can overflow the arithmetic.
int32_t displacement(assembler_state& st, uint32_t target, uint32_t k) {
    return static_cast<int32_t>(target - st.dot->value - k);
}

// A forward target still holds its address of the previous pass; the drift of the labels
// passed so far says how far it will move in this one.
int32_t estimated_displacement(assembler_state& st, expr_value& e, uint32_t k) {
    const int32_t d = estimated_distance(e.e_value, st.dot->value, st.label_drift, k);
    e.e_value = st.dot->value + k + static_cast<uint32_t>(d);
    return d;
}

bool near_displacement(assembler_state& st, expr_value& e, int cls, int32_t* d) {
    if (!in_current_area(st, e)) return false;
    *d = estimated_displacement(st, e, cls == IC_CALL ? 2 : 1);
    return true;
}

bool xbranch_too_far(assembler_state& st, expr_value& e, int cls, int32_t* d) {
    *d = estimated_displacement(st, e, cls == IC_XCALL ? 2 : 1);
    return out_of_range(*d);
}

// A target the linker must resolve: the instruction word with an empty displacement field,
// relocated PC-relative, followed by the target's offset biased for the instruction's k.
// A value that is not a user symbol's cannot be carried; it is reported like a name that
// was never found.
void emit_pcrel(assembler_state& st, uint32_t opcode, expr_value& e, uint32_t bias) {
    if (e.e_mode != S_USER) {
        asm_error(st, "relocation error");
        char text[96];
        std::snprintf(text, sizeof text, "Line %4d, pass %d, actually, it's a symbol not found error\n",
                      st.line_number, st.pass);
        program_notice(st, trovix::diagnostic::kind::error, text, text, true);
        return;
    }
    uint32_t addend = e.e_value + bias;
    e.e_value = opcode << 8;
    emit_reloc_word(st, &e, RELOC_PCREL);
    if (st.pass == 3) emit_reloc_addend(st, addend & 0xFFFF);
}

// call and jmp: resolved in place within the area, with the drift estimate.
void encode_near_branch(assembler_state& st, int cls, uint32_t opcode, int m1, expr_value& e1) {
    if (m1 != AM_EXPR) return illegal_mode(st);
    int32_t d = 0;
    if (near_displacement(st, e1, cls, &d)) {
        if (out_of_range(d)) asm_error(st, "branch out of range");
        emit_relative(st, opcode, d);
    } else {
        emit_pcrel(st, opcode, e1, cls == IC_JMP ? 1 : 0);
    }
}

// index and the conditional jumps: exact addresses, no estimate.
void encode_short_branch(assembler_state& st, int cls, uint32_t opcode, int m1, expr_value& e1) {
    if (m1 != AM_EXPR) return illegal_mode(st);
    bool jcond = cls == IC_JCOND;
    if (in_current_area(st, e1)) {
        int32_t d = displacement(st, e1.e_value, jcond ? 1 : 2);
        if (out_of_range(d)) asm_error(st, "target too far for %s instruction", jcond ? "short jump" : "index");
        emit_relative(st, opcode, d);
    } else {
        emit_pcrel(st, opcode, e1, jcond ? 1 : 0);
    }
}


// The operand text is one name, as the one-scan reader takes it: blanks, '#' or '+', blanks,
// the name, blanks.
bool bare_name(const char* p, const char* end) {
    while (p < end && is_blank(*p)) ++p;
    if (p < end && (*p == '#' || *p == '+'))
        for (++p; p < end && is_blank(*p); ++p) {}
    if (p == end || !(class_of(static_cast<unsigned char>(*p)) & CC_IDSTART)) return false;
    while (p < end && is_ident_char(static_cast<unsigned char>(*p))) ++p;
    while (p < end && is_blank(*p)) ++p;
    return p == end;
}

// xcall and xjmp: pass 0 assumes every one short so labels start at their lowest
// addresses; later passes take the long form for other areas and for estimated distances
// out of range. The driver repeats pass 1 until the count of long forms settles.
void encode_xbranch(assembler_state& st, int cls, uint32_t short_opcode, uint32_t long_opcode, int m1,
                    expr_value& e1, const operand_reads& reads) {
    if (m1 != AM_EXPR) return illegal_mode(st);
    int32_t d = 0;
    bool long_form = false;
    if (st.pass != 0) {
        const bool other_area = !in_current_area(st, e1);
        long_form = other_area || xbranch_too_far(st, e1, cls, &d);
        if (st.pass == 1) note_xbranch_form(st, long_form, cls == IC_XCALL);
        if (facts_wanted(st)) note_branch_form(st, long_form, other_area, d);
    } else {
        // The record keeps the target; the runs after pass 0 choose the form themselves.
        note_xbranch_site(st);
        effect_xbranch(st, cls, short_opcode, long_opcode, reads.record_mark, e1,
                           reads.text && bare_name(reads.text, reads.text_end));
        emit_relative(st, short_opcode, d);
        effect_location_moved(st);
        return;
    }
    if (!long_form) return emit_relative(st, short_opcode, d);
    st.long_branch_count += 1;
    emit_byte(st, long_opcode);
    emit_operand_word(st, e1);
}

void encode_logic(assembler_state& st, uint32_t base, uint32_t alternate, int m1, int m2, const expr_value& e1,
                  const expr_value& e2) {
    if (encode_forms(st, logic_reg_forms, alternate, m1, m2, e1, e2)) return;
    if (m1 == AM_F && m2 == AM_EXPR) {
        for (const flags_form& f : logic_flags_forms) {
            if (f.base != base) continue;
            emit_byte(st, f.opcode);
            emit_operand_byte(st, e2);
            return;
        }
        report_internal_error(st, "0", "..\\mtavikmch", 260);
    }
    if (!encode_forms(st, alu_forms, base, m1, m2, e1, e2)) illegal_mode(st);
}

}  // namespace

void encode_instruction(assembler_state& st, const builtin_row* row) {
    expr_value e1{}, e2{};
    int m1 = 0, m2 = 0;
    int cls = static_cast<int>(row->code & 0xFF);
    uint32_t alternate = (row->code >> 8) & 0xFF;
    uint32_t base = row->value;
    // Of the operands only an xcall's or xjmp's decides a size: what it names is handed back.
    operand_reads reads{st.cursor, nullptr, cls == IC_XCALL || cls == IC_XJMP ? effects_mark(st) : 0};
    if (row->extra & OPND_FIRST) {
        m1 = parse_operand(st, &e1);
        reads.text_end = st.cursor;
        if (row->extra & OPND_SECOND) {
            expect_comma(st);
            m2 = parse_operand(st, &e2);
        }
    }

    bool ok = true;
    switch (cls) {
    case IC_ALU:      ok = encode_forms(st, alu_forms, base, m1, m2, e1, e2); break;
    case IC_ADD:      ok = encode_forms(st, add_forms, base, m1, m2, e1, e2) ||
                           encode_forms(st, alu_forms, base, m1, m2, e1, e2); break;
    case IC_LOGIC:    encode_logic(st, base, alternate, m1, m2, e1, e2); break;
    case IC_SHIFT:    ok = encode_forms(st, shift_forms, base, m1, m2, e1, e2); break;
    case IC_CALL:
    case IC_JMP:      encode_near_branch(st, cls, base, m1, e1); break;
    case IC_XCALL:
    case IC_XJMP:     encode_xbranch(st, cls, base, alternate, m1, e1, reads); break;
    case IC_INDEX:
    case IC_JCOND:    encode_short_branch(st, cls, base, m1, e1); break;
    case IC_CMP:      ok = encode_forms(st, cmp_forms, base, m1, m2, e1, e2); break;
    case IC_CPL: {
        // A bare cpl means cpl A; anything else after it must read as an operand, so a
        // comment directly after cpl ends in the evaluator's "illegal operand".
        int c = skip_blanks(st);
        if (c == 0) {
            m1 = AM_A;
        } else {
            unget_char(st, c);
            m1 = parse_operand(st, &e1);
        }
        ok = encode_forms(st, cpl_forms, base, m1, m2, e1, e2);
        break;
    }
    case IC_INCDEC:   ok = encode_forms(st, incdec_forms, base, m1, m2, e1, e2); break;
    case IC_LONG:     ok = encode_forms(st, long_forms, base, m1, m2, e1, e2); break;
    case IC_MOV:      ok = encode_forms(st, mov_forms, base, m1, m2, e1, e2); break;
    case IC_MVI:      ok = encode_forms(st, mvi_forms, base, m1, m2, e1, e2); break;
    case IC_INHERENT: ok = encode_forms(st, inherent_forms, base, m1, m2, e1, e2); break;
    case IC_STACK:    ok = encode_forms(st, stack_forms, base, m1, m2, e1, e2); break;
    case IC_SWAP:     ok = encode_forms(st, swap_forms, base, m1, m2, e1, e2) ||
                           encode_forms(st, swap_forms, base, m2, m1, e2, e1); break;
    case IC_TST:      ok = encode_forms(st, tst_forms, base, m1, m2, e1, e2); break;
    default:          asm_fatal(st, "unknown operator");
    }
    if (!ok) illegal_mode(st);
}

// The encoder keeps nothing across lines; long_branch_count belongs to the pass loop.
void target_pass_reset() {}

bool branch_out_of_range(int32_t d) { return out_of_range(d); }
