// The Tavik target: processor record, mnemonic table, operand parser, instruction encoder.
#pragma once

#include <cstdint>
#include "../util/run_state.hpp"


enum {
    IC_ALU = 60, IC_ADD, IC_LOGIC, IC_SHIFT, IC_CALL, IC_XCALL, IC_JMP, IC_XJMP, IC_INDEX,
    IC_CMP, IC_CPL, IC_INCDEC, IC_JCOND, IC_LONG, IC_MOV, IC_MVI, IC_INHERENT, IC_STACK,
    IC_SWAP, IC_TST,
};
static_assert(IC_TST == 79);

enum {
    AM_A = 30, AM_X, AM_SP, AM_F, AM_EXPR, AM_DIRECT, AM_INDEXED, AM_REG, AM_REG_INDEXED,
};
static_assert(AM_REG_INDEXED == 38);

enum { OPND_FIRST = 1, OPND_SECOND = 2 };

// The 39 mnemonic rows, in table order, ending with a row without a name.
extern const builtin_row mnemonic_rows[];

int parse_operand(assembler_state& st, expr_value* rec);
void encode_instruction(assembler_state& st, const builtin_row* row);
void target_pass_reset();
// Whether a displacement is beyond the 12-bit field of the branches.
bool branch_out_of_range(int32_t d);
// The displacement xcall and xjmp choose their form by: from the location to the target, less
// k; a forward target (not below the location) still has its address of the run before, which
// the drift of the labels passed since corrects. Whatever places the instructions takes it.
inline int32_t estimated_distance(uint32_t target, uint32_t location, int32_t drift, uint32_t k) {
    if (target >= location) target -= static_cast<uint32_t>(drift);
    return static_cast<int32_t>(target - location - k);
}

// ---- the pass loop's view of xcall/xjmp ----
// Pass 0 met an xcall or xjmp (noted where it stands, for the runs that do not read the source).
void note_xbranch_site(assembler_state& st);
// A run of pass 1 chose the form of its next xcall or xjmp.
void note_xbranch_form(assembler_state& st, bool long_form, bool xcall);
