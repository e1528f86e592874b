// The shortcuts between passes: the replayed runs of pass 1 and 2, the repeated-line cache, and
// the runs of pass 1 or 2 the pass loop leaves out because they would repeat the run before.
// Each skips work and promises the same output, to the byte, as the plain passes of the design
// (pass 0; pass 1 until two runs choose the same number of long forms; pass 2; pass 3).
#pragma once

#include <cstddef>
#include <cstdint>
#include "../driver/asm_state.hpp"

// Off (--plain-passes, a development option): every pass runs in full and reads the source.
// The test suite runs every case both ways and compares.
extern bool shortcuts_enabled;

// What the shortcuts did in the last run of the program, for the tests and the bench.
struct shortcut_counts {
    int replayed_runs = 0;   // runs of pass 1 and 2 taken from the record of pass 0
    int runs_left_out = 0;   // times the pass loop went on to pass 3 leaving out runs that
                             // would repeat the run before
};
extern shortcut_counts shortcut_stats;

// ---- repeated lines ----
// Takes the line in the buffer as the same text took it before, when it is known; false
// when it must be read.
bool replay_repeated_line();
// Whether the line being read could be kept, and keeping it: size bytes went out for it, a
// whole-line instruction whose bytes follow from its text alone, read without any effect.
bool repeated_line_wanted();
void keep_repeated_line(uint32_t size);
void repeated_lines_reset();

// ---- replayed runs of pass 1 and 2 ----
// Pass 0 records what the later runs do to the state while every statement is one the record
// can hold (asm_state.recording); those runs then replay the record instead of the source.
// The record_ calls do their work only while asm_state.recording is set.
void run_record_begin();                  // before a run reads its lines: pass 0 records
void run_record_drop();                   // a statement the record cannot hold
bool run_record_allows(int code);         // the statement codes it can hold
std::size_t run_record_mark();            // for the calls that check what came since
void run_record_read(const char* name, std::size_t length, bool blind);
void run_record_label(symbol* sym, bool temporary);
void run_record_equ(symbol* sym, const expr_value& value, std::size_t mark);
void run_record_area(area_record* area);  // before switch_area
void run_record_xbranch(int cls, uint32_t short_opcode, uint32_t long_opcode, std::size_t mark,
                        const expr_value& target, bool bare_name);
void run_record_sync();                   // after the location moved in a way replays repeat
void run_record_export(symbol* sym);
void run_record_end();                    // after a run read its last line
bool replay_run();                        // a run of pass 1 or 2 replayed; false: read the source
void run_record_reset();
// Off: every run reads the source (the tests compare the two ways).
extern bool replay_runs_enabled;

