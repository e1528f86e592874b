// The pass loop leaves out the runs of pass 1 and 2 that would only repeat the run before:
// these sources must take that shortcut (their output is held to the plain passes by the
// golden cases and the fuzz comparison), and the plain passes never do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scratch_run.hpp"

namespace {

struct left_out_case {
    const char* what;
    std::string source;
    int left_out;   // with the shortcuts on
};

}  // namespace

TEST(LeftOutRuns, RunsThatWouldRepeatAreLeftOut) {
    const std::vector<left_out_case> cases = {
        // Pass 1 changes nothing pass 0 left: pass 2 is left out.
        {"nothing moves", "\tnop\n\tmov A, 3\n", 1},
        // The first run of pass 1 makes the xcall long and moves far; the next run would find
        // far where this one put it and choose the same: it and pass 2 are left out.
        {"labels move once", "\txcall far\n\t.blkb 3000\nfar:\tnop\n", 1},
        // A name found nowhere becomes an external reference in the first run of pass 1; the
        // next run finds the record with the same value, so it is no reason to run again.
        {"external reference made on first use", "\tcall ext\n\txcall far\n\t.blkb 3000\nfar:\tnop\n", 1},
        // An xcall whose target lies behind a label set twice: every run meets another drift.
        {"label set twice", "dup:\n\txjmp far\n\t.blkb 2040\nfar:\tnop\n\t.blkb 3000\ndup:\n", 0},
    };
    for (const left_out_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch s;
        s.write("in.s", c.source);
        run_result r = s.run({"in.s"});
        EXPECT_EQ(r.shortcuts.runs_left_out, plain_passes_tests() ? 0 : c.left_out);
    }
}
