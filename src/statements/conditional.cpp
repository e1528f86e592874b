// Conditional assembly: a depth with one entry per open .if level (its condition and the
// skip count it found) and a skip count that is raised once for every level not taken.
#include "statements.hpp"

#include "../driver/driver.hpp"
#include "../expr/expr.hpp"
#include "../passes/passes.hpp"

void if_directive() {
    // Evaluated also while skipping, so that a skipped .if reads its line like any other.
    expr_value condition{};
    const std::size_t mark = run_record_mark();
    eval_expr(&condition, 0);
    run_record_condition(condition, mark);
    require_absolute(&condition);
    const uint32_t value = condition.e_value;
    if (asm_state.if_depth < MAX_IF_DEPTH) {
        const int level = ++asm_state.if_depth;
        asm_state.if_cond[level] = value != 0;
        asm_state.if_saved_skip[level] = asm_state.if_skip;
        if (value == 0) asm_state.if_skip += 1;
    } else {
        asm_error("too many nested .if");   // no level: its .else and .endif act on the outer one
    }
    asm_state.listing_form = LIST_SOURCE;
}

// A repeated .else flips the skip count again and falls outside the level's range; with no
// level open, entry 0 drives the count to -1, which skips the rest of the pass on purpose.
void else_directive() {
    const int level = asm_state.if_depth;
    if (asm_state.if_cond[level] != 0) {
        asm_state.if_skip += 1;
        if (asm_state.if_skip > asm_state.if_saved_skip[level] + 1) asm_error("unmatched .else");
    } else {
        asm_state.if_skip -= 1;
        if (asm_state.if_skip < asm_state.if_saved_skip[level]) asm_error("unmatched .else");
    }
    asm_state.listing_form = LIST_SOURCE;
}

void endif_directive() {
    if (asm_state.if_depth == 0) {
        asm_error("unmatched .endif");
    } else {
        // Restoring the saved count also repairs one disturbed by a repeated .else.
        asm_state.if_skip = asm_state.if_saved_skip[asm_state.if_depth];
        asm_state.if_depth -= 1;
    }
    asm_state.listing_form = LIST_SOURCE;
}
