// The shortcuts between passes, and the one contract they keep.
//
// What a run reads and writes across passes. Every run of pass 1 or 2 reads the whole source
// and, of what the runs before it left, only: the symbol records (value, type, flags, area),
// the areas (location and attributes), and the include state (the count of open and refused
// includes, the area to give back). It writes the same, and nothing else goes on to the next
// run but what only grows and is read in no later run of pass 1: with -g the implicit debug
// records (made by the first run of pass 1, brought up to date by the later ones), and the
// debug directives' records (pass 2, which runs once).
//
// What the shortcuts promise: the same status, messages, object and listing, to the byte, as
// the plain passes (pass 0; pass 1 until two runs in a row choose the same number of long
// xcall/xjmp forms; pass 2; pass 3), which --plain-passes runs.
// - The layout list: pass 0 records what every statement does to that state, while every
//   statement is one whose effect the record can hold. The names it read are then found once,
//   as pass 1 finds them, and the record becomes a list of steps over places of its own; the
//   runs of pass 1 and pass 2 walk the list (pass 2 reads the source when debug directives
//   build their records in it), and only what they leave goes into the tables.
// - Repeated lines: an instruction line that names nothing and draws no message takes the
//   size and bytes its text took before.
// The other subsystems hand back what their statements did as values (util/effects.hpp);
// the list takes them after each line, and none are handed back when the list is off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include "../util/effects.hpp"
#include "../util/run_state.hpp"



// ---- the pass loop's questions ----
void shortcuts_turn_off(assembler_state& st);   // --plain-passes

// ---- the layout list ----
// Pass 0 records what the later runs do to the state while every statement is one the record
// can hold.
void run_record_begin(assembler_state& st);   // before a run reads its lines: pass 0 records
void run_record_end(assembler_state& st);     // after a run read its last line
// The effects the statements of a line handed back (util/effects.hpp), into the record.
void take_line_effects(assembler_state& st);
void run_record_reset(assembler_state& st);

struct layout_list;
struct layout_list_deleter {
    void operator()(layout_list* list) const;
};
using layout_list_ptr = std::unique_ptr<layout_list, layout_list_deleter>;
// What one run over the list chose: the long forms, the xcall/xjmp met, and the place of the
// last one whose form changed from the run before (-1: none).
struct layout_outcome {
    int long_forms = 0;
    uint32_t met = 0;
    long changed = -1;
    bool changed_call = false;   // that one is an xcall
};
// After pass 0: its record as a list of steps, with the names it read found as the first run
// of pass 1 finds them (this begins pass 1); null when the runs must read the source.
layout_list_ptr take_layout_list(assembler_state& st);
// One run of pass 1 or 2 over the list. It reads and writes the list's own places only: the
// run before it left them.
layout_outcome layout_once(layout_list& list);
// Everything the last run left (places, areas, location, where the reading ended), into the
// state, as the run's pass would leave it.
void layout_run_into(assembler_state& st, const layout_list& list, int long_forms);
// With -g: the implicit line records as the last run of pass 1 places them (the first run
// makes them).
void layout_debug_lines_into(assembler_state& st, const layout_list& list);
// After pass 2 over the list: the debug directives' records, each built where the run placed
// its directive.
void layout_debug_directives_into(assembler_state& st, const layout_list& list);

// Everything back to the start state of a new run of the program.
void shortcuts_reset(assembler_state& st);

// The layout list's part, made with the run.
void make_layout_part(assembler_state& st);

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
// The symbols the options give values, with the values, in order (those made so far).
std::vector<std::pair<symbol*, uint32_t>> defsym_assignments(assembler_state& st);
