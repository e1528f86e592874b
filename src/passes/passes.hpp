// The shortcuts between passes: the replayed runs of pass 1 and 2, the repeated-line cache, and
// the runs of pass 1 or 2 the pass loop leaves out because they would repeat the run before.
// Each skips work and promises the same output, to the byte, as the plain passes of the design
// (pass 0; pass 1 until two runs choose the same number of long forms; pass 2; pass 3).
#pragma once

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
