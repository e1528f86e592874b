// The shortcuts between passes, and the one contract they keep.
//
// What a run reads and writes across passes. Every run of pass 1 or 2 reads the whole source
// and, of what the runs before it left, only: the symbol records (value, type, flags, area),
// the areas (location and attributes), and the include state (the count of open and refused
// includes, the area to give back). It writes the same, and nothing else goes on to the next
// run but what only grows and is read in no later run of pass 1: with -g the implicit debug
// records (made by the first run of pass 1, found again by later ones), and the debug
// directives' records (pass 2, which runs once).
//
// What the shortcuts promise: the same status, messages, object and listing, to the byte, as
// the plain passes (pass 0; pass 1 until two runs in a row choose the same number of long
// xcall/xjmp forms; pass 2; pass 3), which --plain-passes runs.
// - Replayed runs: pass 0 records what every statement does to that state, while every
//   statement is one whose effect the record can hold; the runs of pass 1 and 2 replay it
//   (pass 2 reads the source when debug directives build their records in it).
// - Repeated lines: an instruction line that names nothing and draws no message takes the
//   size and bytes its text took before.
// - Left-out runs: after a run of pass 1, the state it left is compared with what the run
//   before left. When nothing the run read before setting it changed, no label was set
//   twice, and every xcall/xjmp would take the same form again, the next run would repeat
//   this one line for line, and so would every run up to pass 3: they are left out.
// The other subsystems tell the shortcuts what they do through the note_ and run_record_
// calls below, which cost nothing the run needs and have no effect when the shortcuts are off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "../util/run_state.hpp"



// Marks of the current run in a symbol record's flags, never handed on: the symbol was given
// its value in this run; its value was read before that (what the run before left).
constexpr uint8_t SYM_SET_IN_PASS = 0x40;
constexpr uint8_t SYM_READ_BEFORE_SET = 0x80;
constexpr uint8_t SYM_RUN_MARKS = SYM_SET_IN_PASS | SYM_READ_BEFORE_SET;


// ---- what the other subsystems tell the shortcuts ----
inline void note_line_effect(assembler_state& st) { ++st.shortcut.line_effects; }
inline uint32_t line_effects(assembler_state& st) { return st.shortcut.line_effects; }
inline void note_line_length(assembler_state& st, int length) { st.shortcut.line_length = length; }
// A macro named like a mnemonic or directive: the word met before its definition in pass 0 is
// the built-in one, in later passes the macro, so the record of pass 0 cannot stand for them.
void note_macro_shadows_builtin(assembler_state& st);
inline void note_pass_differs(assembler_state& st) { st.shortcut.pass_differs = true; }
inline void note_pass2_builds(assembler_state& st) { st.shortcut.pass2_builds = true; }
// A label set in a run of pass 1 or 2.
inline void note_label_set(assembler_state& st, symbol* sym) {
    if (sym->flags & SYM_SET_IN_PASS) st.shortcut.run_unforeseen = true;
    sym->flags |= SYM_SET_IN_PASS;
}
inline void note_constant_set(symbol* sym) { sym->flags |= SYM_SET_IN_PASS; }
// A label a run of pass 1 or 2 found no symbol for (pass 0 did not meet it): a later line of
// the run may make the symbol, as a reference, and the next run would then set it.
inline void note_label_unfound(assembler_state& st) { st.shortcut.run_unforeseen = true; }
// A symbol's value read by the evaluator, into the value that takes it: the read counts as
// early when the run had not set the symbol yet.
inline void note_symbol_read(assembler_state& st, symbol* sym, expr_value* into) {
    const bool early = !(sym->flags & SYM_SET_IN_PASS);
    // An operand whose value no size depends on reads nothing the run hands on: not even its
    // kind and area decide a size, a form or a message before the last pass.
    if (early && !st.shortcut.value_blind) sym->flags |= SYM_READ_BEFORE_SET;
    into->early_reads += early;
    into->last_read = sym;
    into->last_read_early = early;
}
// In pass 0 no size depends on what an operand whose value no size depends on names, so its
// names need not be looked up.
inline bool blind_name_lookup_skipped(assembler_state& st) {
    return st.shortcuts_enabled && st.shortcut.value_blind && st.pass == 0;
}
// Symbol reads made while it lives are of an operand whose value no size depends on.
class value_blind_reads {
public:
    explicit value_blind_reads(assembler_state& st) : st_(st) { st_.shortcut.value_blind = true; }
    ~value_blind_reads() { st_.shortcut.value_blind = false; }
    value_blind_reads(const value_blind_reads&) = delete;
    value_blind_reads& operator=(const value_blind_reads&) = delete;
private:
    assembler_state& st_;
};
// An xcall or xjmp has chosen its form in a run of pass 1 or 2: long_form; the form it would
// have taken without the drift estimate; whether its operand, whose value is target, is one
// bare name; k, the length the displacement is counted from.
void note_xbranch(assembler_state& st, const expr_value& target, uint32_t k, bool long_form, bool long_without_drift,
                  bool bare_name);

// ---- the pass loop's questions ----
void shortcuts_turn_off(assembler_state& st);   // --plain-passes
void note_runs_left_out(assembler_state& st);
// At the start of every pass.
void shortcuts_begin_pass(assembler_state& st);
// After a run of pass 0 or 1: takes down the state it left. After a run of pass 1 the answer
// is whether the next run, of pass 1 or of pass 2, would only repeat it (false when off).
bool run_would_repeat(assembler_state& st);
void run_trace_reset(assembler_state& st);

// ---- repeated lines ----
// Takes the line in the buffer as the same text took it before, when it is known; false
// when it must be read.
bool replay_repeated_line(assembler_state& st);
// Whether the line being read could be kept, and keeping it: size bytes went out for it, a
// whole-line instruction whose bytes follow from its text alone, read without any effect.
bool repeated_line_wanted(assembler_state& st);
void keep_repeated_line(assembler_state& st, uint32_t size);
void repeated_lines_reset(assembler_state& st);

// ---- replayed runs of pass 1 and 2 ----
// Pass 0 records what the later runs do to the state while every statement is one the record
// can hold; those runs then replay the record instead of the source. Every run_record_ call
// does nothing unless pass 0 is recording.
void run_record_begin(assembler_state& st);                  // before a run reads its lines: pass 0 records
inline bool run_recording(assembler_state& st) { return st.shortcut.recording; }
void run_record_drop(assembler_state& st);                   // a statement the record cannot hold
void run_record_statement(assembler_state& st, int code);      // drops the record for a code it cannot hold
std::size_t run_record_mark(assembler_state& st);            // for the calls that check what came since
void run_record_plain_since(assembler_state& st, std::size_t mark);   // drops the record if a name was read since
void record_read(assembler_state& st, const char* name, std::size_t length, bool blind);
inline void run_record_read(assembler_state& st, const char* name, std::size_t length) {
    if (st.shortcut.recording) record_read(st, name, length, st.shortcut.value_blind);
}
void run_record_label(assembler_state& st, symbol* sym, bool temporary);
void run_record_scope_open(assembler_state& st, macro_def* macro);     // an expansion opened, and closed
void run_record_scope_close(assembler_state& st);
void run_record_condition(assembler_state& st, const expr_value& value, std::size_t mark);   // of an .if
void run_record_equ(assembler_state& st, symbol* sym, const expr_value& value, std::size_t mark);
void run_record_area(assembler_state& st, area_record* area);  // before switch_area
void run_record_xbranch(assembler_state& st, int cls, uint32_t short_opcode, uint32_t long_opcode, std::size_t mark,
                        const expr_value& target, bool bare_name);
void run_record_sync(assembler_state& st);                   // after the location moved in a way replays repeat
void run_record_export(assembler_state& st, symbol* sym);
void run_record_align(assembler_state& st, bool odd);          // .even or .odd, before the location moves
// What includes do to the include state: an .include met (the count raised), an include file
// ended, an area directive begun (marked as selected in an include).
void run_record_include(assembler_state& st);
void run_record_include_end(assembler_state& st);
void run_record_area_in_include(assembler_state& st);
// With -g: an instruction's line for the implicit debug records, and a segment of source begun
// (an include file starting or ending) under a name, with the file name the lines then go by.
void run_record_implicit_line(assembler_state& st, int line);
void run_record_segment(assembler_state& st, const char* segment_name, const char* file_name);
void run_record_end(assembler_state& st);                    // after a run read its last line
bool replay_run(assembler_state& st);                        // a run of pass 1 or 2 replayed; false: read the source
void run_record_reset(assembler_state& st);

// Everything back to the start state of a new run of the program.
void shortcuts_reset(assembler_state& st);

// The shortcuts' parts, made with the run.
void make_replayed_runs_part(assembler_state& st);
void make_run_trace_part(assembler_state& st);
void make_repeated_lines_part(assembler_state& st);

// ---- the run ----
// The start of a pass: scopes back at their root, in pass 3 the object header, then the
// per-pass reset and the implicit area made current.
void begin_pass(assembler_state& st, int pass);
// A run from its options in the given record; its status.
int run_options(assembler_state& st, const trovix::options& o);
// -D texts into defines, in order (start-up, and a command line refused after them).
void apply_defines(assembler_state& st, const std::vector<std::string>& defines);
// More -I folders than a run takes: the complaint, and the run ends.
[[noreturn]] void refuse_include_paths(assembler_state& st);
// Makes the parts of the run that every line reaches: before a record's first use.
void make_run_parts(assembler_state& st);
// The record back to its start state, its parts made (tests, repeated runs).
void reset_assembler(assembler_state& st);


// ---- constants from the command line (--defsym NAME=VALUE) ----
void defsym_request(assembler_state& st, const char* option);
// The same from another option (--define): the messages name it and its argument as given.
void defsym_request_as(assembler_state& st, const char* option, const char* spelled, const char* given);
// Start-up, after the built-in names: each option read; a bad one is reported ("!E (0): ...")
// and, after all of them, ends the run with status 1.
void defsym_check(assembler_state& st);
// The start of every pass, before its first line: each name assigned its value as an equ
// line would assign it, in the order given.
void defsym_begin_pass(assembler_state& st);
void defsym_reset(assembler_state& st);
