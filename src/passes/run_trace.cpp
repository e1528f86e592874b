// The rule that leaves runs out: after each run of pass 0 and 1 the state it hands on is taken
// down word by word and compared with what the run before it left; together with the marks
// the run made (reads before setting, labels set twice, forms that depend on more than the
// state), that says whether the next run would only repeat this one.
#include "passes.hpp"
#include "../statements/statements.hpp"

#include <vector>

#include "../symbols/symbols.hpp"
#include "../target/target.hpp"


namespace {

// The state a run leaves for the next one, word by word, compared with what the run before it
// left while it is written over that.
struct state_trace {
    std::vector<uint64_t> words;
    std::size_t at = 0;
    bool changed = false;
    bool read_changed = false;   // what the run read before setting it changed
    void begin() {
        at = 0;
        changed = read_changed = false;
    }
    uint64_t note(uint64_t word) {   // the bits in which the word differs
        uint64_t differs = ~uint64_t{0};
        if (at < words.size()) {
            differs = words[at] ^ word;
            words[at] = word;
        } else {
            words.push_back(word);
        }
        ++at;
        changed |= differs != 0;
        return differs;
    }
    void end() {
        if (at != words.size()) {
            words.resize(at);
            changed = true;
        }
    }
};

// An xcall or xjmp of this run whose target label is set later in it: the form it took, to be
// compared with the form the next run would take, which finds the label where this run put
// it and estimates without drift.
struct forward_xbranch {
    const symbol* target;
    const area_record* area;
    uint32_t location;
    uint32_t k;
    bool long_form;
};

}  // namespace

// What the runs of the current pass left, to be compared with the next.
struct run_trace_state {
    state_trace trace;
    std::vector<forward_xbranch> forward_xbranches;
};

namespace {

run_trace_state& RT(assembler_state& st) { return run_part(st.run_trace); }

bool forward_xbranches_repeat(const run_trace_state& t) {
    for (const forward_xbranch& x : t.forward_xbranches) {
        const bool in_area = x.target->area == nullptr || x.target->area == x.area;
        const bool long_form =
            !in_area || branch_out_of_range(static_cast<int32_t>(x.target->value - x.location - x.k));
        if (long_form != x.long_form) return false;
    }
    return true;
}

// A symbol record's value, type, flags and area; the marks of the run count and are cleared.
void trace_record(assembler_state& st, symbol* sym) {
    // The area goes by its index; an index too large to fit counts as a change, which only
    // ever costs a pass.
    state_trace& trace = RT(st).trace;
    uint64_t area = sym->area ? static_cast<uint64_t>(sym->area->index) + 1 : 0;
    if (area > 0xFFFF) trace.changed = trace.read_changed = true;
    const uint8_t flags = sym->flags & ~SYM_RUN_MARKS;
    const uint64_t differs = trace.note(uint64_t{sym->value} | uint64_t{sym->type} << 32 |
                                        uint64_t{flags} << 40 | (area & 0xFFFF) << 48);
    if ((sym->flags & SYM_READ_BEFORE_SET) && differs) trace.read_changed = true;
    sym->flags = flags;
}

// What a run leaves for the passes after it: every area's end location and attributes, the
// include state, and every symbol record's value, type, flags and area. (The drift an area
// keeps is cleared when the next pass begins.) Areas and macro-local labels are made in pass 0
// only; the symbols come last, in the order they were made, so that the external references a
// run makes on first use add words at the end and leave every other word where it was.
void trace_pass_state(assembler_state& st) {
    state_trace& trace = RT(st).trace;
    trace.begin();
    for (const area_record* a = st.area_list; a; a = a->next)
        trace.note(uint64_t{a->size} | uint64_t{static_cast<uint32_t>(a->flags)} << 32);
    // The include state goes on from pass to pass (a refused include is never ended), and a run
    // reads it before it sets it: a run that leaves it changed starts the next one elsewhere.
    const uint64_t include_state = trace.note(
        static_cast<uint64_t>(static_cast<uint32_t>(st.include_count)) |
        uint64_t{st.include_area_switched} << 32);
    if (include_state | trace.note(reinterpret_cast<uintptr_t>(st.include_restore_area)))
        trace.read_changed = true;
    // A local label made since the last run (a marker found by a later pass) moves every word
    // after it: what those words compare with is another record's, so nothing read is taken
    // as unchanged.
    if (trace.note(local_label_count(st))) trace.read_changed = true;
    walk_local_labels(st, trace_record);
    walk_symbol_records(st, trace_record);
    // The location counter always holds this pass's value when it is read.
    st.dot->flags |= SYM_SET_IN_PASS;
    trace.end();
}

}  // namespace

void xbranch_form_chosen(assembler_state& st, const expr_value& e1, uint32_t k, bool long_form,
                         bool long_without_drift, bool bare_name) {
    const uint32_t operand_early_reads = e1.early_reads;
    // Nothing read before it was set: the operand's value is this run's, and the next run
    // chooses alike unless the drift estimate made the choice.
    if (operand_early_reads == 0) {
        if (long_form != long_without_drift) st.shortcut.run_unforeseen = true;
        return;
    }
    // One label set later in the run: checked against its final place. Anything else cannot
    // be foreseen.
    const symbol* target = e1.last_read;
    if (operand_early_reads != 1 || !e1.last_read_early || !target ||
        target->type != S_USER || !bare_name || e1.e_mode != S_USER || (e1.e_flags & E_EXTERN) ||
        e1.reloc_type != 0 || e1.e_base != target->area) {
        st.shortcut.run_unforeseen = true;
        return;
    }
    RT(st).forward_xbranches.push_back({target, st.dot->area, st.dot->value, k, long_form});
}

void shortcuts_begin_pass(assembler_state& st) {
    st.shortcut.pass_differs = false;
    st.shortcut.pass2_builds = false;
    st.shortcut.run_unforeseen = false;
    st.shortcut.value_blind = false;
    RT(st).forward_xbranches.clear();
}

// The next run repeats this one when none of what it read before setting it changed
// (operands whose value no size depends on do not count), when no label was set twice (the
// first setting would then meet another drift), and when every xcall or xjmp takes the form
// the next run would give it (that run meets every label where this one put it, without
// drift; a target set later is checked with its final place). An external reference made on
// first use is found in the next run with the same value. A run that changed nothing at all
// is repeated whatever it did.
bool run_would_repeat(assembler_state& st) {
    trace_pass_state(st);
    if (!st.shortcuts_enabled || st.pass != 1 || st.shortcut.pass_differs || st.shortcut.pass2_builds)
        return false;
    const run_trace_state& t = RT(st);
    if (!t.trace.changed) return true;
    return !t.trace.read_changed && !st.shortcut.run_unforeseen && forward_xbranches_repeat(t);
}

void shortcuts_turn_off(assembler_state& st) { st.shortcuts_enabled = false; }

void note_runs_left_out(assembler_state& st) { ++st.shortcut_stats.runs_left_out; }

void run_trace_reset(assembler_state& st) {
    make_unit_part(st.run_trace);   // as new
}

void shortcuts_reset(assembler_state& st) {
    st.shortcuts_enabled = true;
    st.shortcut_stats = shortcut_counts{};
    st.shortcut = shortcut_marks{};
    run_trace_reset(st);
    repeated_lines_reset(st);
    run_record_reset(st);
}

void make_run_trace_part(assembler_state& st) { make_unit_part(st.run_trace); }
