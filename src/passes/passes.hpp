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
#include "../util/run_notes.hpp"
#include "../util/run_state.hpp"



// What the recorder passes on of an xcall's or xjmp's form (see run_recorder::xbranch_chosen).
void xbranch_form_chosen(assembler_state& st, const expr_value& target, uint32_t k, bool long_form,
                         bool long_without_drift, bool bare_name);

// ---- the pass loop's questions ----
void shortcuts_turn_off(assembler_state& st);   // --plain-passes
void note_runs_left_out(assembler_state& st);
// At the start of every pass.
void shortcuts_begin_pass(assembler_state& st);
// After a run of pass 0 or 1: takes down the state it left. After a run of pass 1 the answer
// is whether the next run, of pass 1 or of pass 2, would only repeat it (false when off).
bool run_would_repeat(assembler_state& st);
void run_trace_reset(assembler_state& st);

// ---- replayed runs of pass 1 and 2 ----
// Pass 0 records what the later runs do to the state while every statement is one the record
// can hold; those runs then replay the record instead of the source. Every run_record_ call
// does nothing unless pass 0 is recording.
void run_record_begin(assembler_state& st);                  // before a run reads its lines: pass 0 records
// What includes do to the include state: an .include met (the count raised), an include file
// ended, an area directive begun (marked as selected in an include).
// With -g: an instruction's line for the implicit debug records, and a segment of source begun
// (an include file starting or ending) under a name, with the file name the lines then go by.
void run_record_end(assembler_state& st);                    // after a run read its last line
bool replay_run(assembler_state& st);                        // a run of pass 1 or 2 replayed; false: read the source
void run_record_reset(assembler_state& st);

// Everything back to the start state of a new run of the program.
void shortcuts_reset(assembler_state& st);

// The shortcuts' parts, made with the run.
void make_replayed_runs_part(assembler_state& st);
void make_run_trace_part(assembler_state& st);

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
