// Conditional assembly: a depth with one entry per open .if level (its condition and the
// skip count it found) and a skip count that is raised once for every level not taken.
#include "statements.hpp"

#include "../util/diagnostics.hpp"
#include "../util/files.hpp"
#include "../util/source.hpp"
#include "../expr/expr.hpp"
#include "../util/effects.hpp"
#include "../symbols/symbols.hpp"

namespace {

void open_level(assembler_state& st, bool taken) {
    if (st.if_depth < MAX_IF_DEPTH) {
        const int level = ++st.if_depth;
        st.if_cond[level] = taken;
        st.if_saved_skip[level] = st.if_skip;
        if (!taken) st.if_skip += 1;
    } else {
        asm_error(st, "too many nested .if");   // no level: its .else and .endif act on the outer one
    }
    st.listing_form = LIST_SOURCE;
}

// Whether the name of an .ifdef is defined, as pass 0 found it at this line. The later passes
// know every name pass 0 made, also those defined further down: were they asked again, a
// block before a name's definition would be left out in pass 0 and taken after it, and move
// every label behind it. So pass 0 decides, and the later passes take its decisions in the
// order they were made; one that stands on another line (the passes met other statements)
// is decided again.
bool decided_defined(assembler_state& st, const char* name) {
    auto& decisions = st.ifdef_decisions;
    const int line = st.line_number;
    if (st.pass != 0 && st.ifdef_next < decisions.size() &&
        decisions[st.ifdef_next].line == line)
        return decisions[st.ifdef_next++].defined;
    const bool defined = name && name_is_defined(st, name);
    if (st.pass == 0) decisions.push_back({line, defined});
    return defined;
}

}  // namespace

void if_directive(assembler_state& st) {
    // Evaluated also while skipping, so that a skipped .if reads its line like any other.
    expr_value condition{};
    const std::size_t mark = effects_mark(st);
    eval_expr(st, &condition, 0);
    effect_condition(st, condition, mark);
    require_absolute(st, &condition);
    open_level(st, condition.e_value != 0);
}

void ifdef_directive(assembler_state& st, bool negate) {
    // Read also while skipping: the level is opened whatever the name.
    char name[NAME_MAX_LEN + 1];
    const int c = skip_blanks(st);
    const bool named = class_of(c) & CC_IDSTART;
    if (named) read_identifier(st, name, c);
    else asm_error(st, "name expected after %s", negate ? ".ifndef" : ".ifdef");
    const bool defined = decided_defined(st, named ? name : nullptr);
    // The same in every run: the replayed runs take the lines it takes.
    expr_value taken{};
    taken.e_value = defined != negate;
    effect_condition(st, taken, effects_mark(st));
    open_level(st, defined != negate);
}

// A repeated .else flips the skip count again and falls outside the level's range; with no
// level open, entry 0 drives the count to -1, which skips the rest of the pass on purpose.
void else_directive(assembler_state& st) {
    const int level = st.if_depth;
    if (st.if_cond[level] != 0) {
        st.if_skip += 1;
        if (st.if_skip > st.if_saved_skip[level] + 1) asm_error(st, "unmatched .else");
    } else {
        st.if_skip -= 1;
        if (st.if_skip < st.if_saved_skip[level]) asm_error(st, "unmatched .else");
    }
    st.listing_form = LIST_SOURCE;
}

void endif_directive(assembler_state& st) {
    if (st.if_depth == 0) {
        asm_error(st, "unmatched .endif");
    } else {
        // Restoring the saved count also repairs one disturbed by a repeated .else.
        st.if_skip = st.if_saved_skip[st.if_depth];
        st.if_depth -= 1;
    }
    st.listing_form = LIST_SOURCE;
}
