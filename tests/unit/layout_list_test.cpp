// Runs of pass 1 and 2 over the layout list of pass 0 must leave exactly what runs that read
// the source leave: each source is assembled both ways and everything compared, and the list
// must have been used (or not made) as the case says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scratch_run.hpp"
#include "passes/passes.hpp"
#include "statements/statements.hpp"

namespace {

// n bytes of text data in lines of at most 500 characters: distance between labels without
// a storage block (which the record does not hold).
std::string text_bytes(int n) {
    // Stays empty for n of zero or less, since the loop below then never runs; a source built with
    // it simply has no filler at that place.
    std::string out;
    // Each turn writes one full line or, on the last turn, the remainder: 2043 gives four lines of
    // 500 characters and one of 43. The count must come out exact, because some cases sit one byte
    // from the limit of a short jump.
    for (; n > 0; n -= 500) out += "\t.ascii \"" + std::string(n < 500 ? n : 500, 'x') + "\"\n";
    return out;
}

// A chain of n xjmp, each turning long only after the next one has: pass 1 runs n + 1 times.
std::string xjmp_chain(int n) {
    // While every xjmp is short, t1 lies 2 + 2044 + 2 = 2048 bytes after x1, the farthest a short
    // one reaches. When x2 grows from two bytes to three the distance is 2049, and x1 has to turn
    // long as well.
    std::string out = "x1:\txjmp t1\n\t.blkb 2044\n";
    // Link i places its own xjmp before the target of link i - 1, so that its growth pushes that
    // target away. The block is 2043 bytes here, not 2044, because the nop at the earlier target
    // takes one byte; each link thus keeps the same distance of 2048.
    for (int i = 2; i <= n; ++i)
        out += "x" + std::to_string(i) + ":\txjmp t" + std::to_string(i) + "\nt" +
               std::to_string(i - 1) + ":\tnop\n\t.blkb 2043\n";
    // The extra 3000 bytes put the last target out of reach from the start, which sets the chain
    // off. With n = 3, x3 turns long in the first run, x2 in the second, x1 in the third, and the
    // fourth finds nothing left to change.
    return out + "\t.blkb 3000\nt" + std::to_string(n) + ":\tnop\n";
}

// One source with what the test expects of it. The include text comes last and has a default, so
// that a case without an include file can leave it out.
struct layout_case {
    const char* what;
    std::string source;
    // Placed before the source name on the command line, and the same for both ways of assembling.
    std::vector<std::string> options;
    // The expected outcome, not a setting: true when at least one run must have gone over the
    // list, false when the list must have been dropped or not made.
    bool listed;
    std::string include = "";   // inc.s, when not empty
};

// Assembles the case once in a scratch object of its own, so that nothing one way writes can reach
// the other. The parameter switches the list on or off; it is not the field of the same name in
// the case, which is read only by the test.
run_result assemble(const layout_case& c, bool listed) {
    scratch s;
    // The switch is set in the assembler's state and not by an option, so both ways have the same
    // command line and differ in nothing else. The hook has to be in place before run is called.
    s.prepare = [listed](assembler_state& st) { st.layout_enabled = listed; };
    // The name is fixed because some cases include "in.s" themselves, to have a recursive include
    // refused.
    s.write("in.s", c.source);
    if (!c.include.empty()) s.write("inc.s", c.include);
    std::vector<std::string> args = c.options;
    args.push_back("in.s");
    return s.run(args);
}

TEST(LayoutList, RunsOverItLeaveWhatRunsReadingTheSourceLeave) {
    // With the plain passes the count of runs over the list would stay zero, and each case that
    // expects the list would fail.
    if (plain_passes_tests()) GTEST_SKIP() << "the plain passes make no layout list";
    // Most fillers exceed the reach of a short xcall or xjmp, so that an instruction turns long
    // and later labels move between runs. In the first case near1 is 2 + 2043 + 2 + 2 = 2049 bytes
    // from its xcall while both are short, just within reach; once the xcall to far1 is long it is
    // 2050, and the first must turn long too. Cases marked false are compared in full as well,
    // since giving up the list must not show in the results either.
    const layout_case cases[] = {
        {"an xcall reaches its label until a later one turns long",
         "\t.area code\n\txcall near1\n" + text_bytes(2043) + "\txcall far1\n" + text_bytes(2) +
             "near1:\tnop\n" + text_bytes(3000) + "far1:\tnop\n",
         {}, true},
        {"far and near xcall/xjmp in several areas, back and forth",
         "\t.area c1\nL1:\txcall L3\n\txjmp L2\n" + text_bytes(1500) + "L2:\tjmp L1\n" +
             "\t.area c2\nL3:\txcall L1\n\txcall L4\n\t.area c1\n" + text_bytes(1000) +
             "\txjmp L1\n\t.area c2\n" + text_bytes(2100) + "L4:\txjmp 0x10\n\txcall L3\n",
         {}, true},
        {"a label set twice, externals, an export without a definition",
         "\t.export L1, nowhere\n\t.area code\nL1:\tnop\n\txcall ext1\n\tmov A, [ext2]\n"
         "\t.word ext1, ext3+2\n" + text_bytes(2500) + "L1:\txjmp L1\n\txcall ext3\n",
         {}, true},
        {"temporary labels, found and not found, and their owners",
         "\t.area code\nf1:\n.1:\tnop\n\txcall .1\n\tjz .2\n.2:\tnop\nf2:\tjmp .1\n.1:\txjmp f1\n",
         {}, true},
        {"temporary labels read before any owner abandon their statements",
         "\t.area code\n\tjmp .1\n\txcall .2\n\t.word 1, .1, 2\nf1:\tnop\n", {}, true},
        {"constants set again, the location read, .line and a long final line",
         "\t.area code\nK1: equ 5\n\tmov A, K1\n\t.word ., K1, 'a'\nK1: equ 7\n\t.long K1\n"
         "\t.line 90 \"other.c\"\n\t.byte K2, .\nK2: equ 0x12\n\t.export K9\n",
         {}, true},
        {"names matched without regard to case",
         "\t.area code\nLoop:\txcall FAR\n" + text_bytes(2200) + "far:\txjmp loop\n", {"-c"}, true},
        {"an xcall to a sum is not held: the record is dropped",
         "\t.area code\nL1:\txcall L2\n" + text_bytes(2100) + "\txcall L1+1\nL2:\tnop\n", {},
         false},
        {"a constant from labels is not held",
         "\t.area code\nL1:\tnop\nK: equ L2-L1\n\txcall L2\n" + text_bytes(2100) + "L2:\tnop\n", {},
         false},
        {"a storage block of a plain size, a macro defined, debug directives",
         "\t.area code\n\t.macro m\n\tnop\n\tendm\n\t.dbfile a.c\n\t.dbfunc e f _f fV\n_f::\n"
         "\t.dbline 3\n\txcall L2\n\t.blkb 3000\n\t.dbline 4\nL2:\tnop\n\t.dbsym e f _f fV\n"
         "\t.dbend\n",
         {}, true},
        {".even and .odd where the location differs from run to run",
         "\t.area code\n\txcall far\n\t.odd\nodd1:\tnop\n\t.even\neven1:\txjmp odd1\n"
         "\t.blkb 3000\n\t.even\n\t.odd\nfar:\tnop\n",
         {}, true},
        {"include files, one selecting areas, one refused, the area given back at their end",
         "\t.area code\n\txcall far\n\t.include \"inc.s\"\nback:\tnop\n\t.include \"in.s\"\n"
         "\t.include \"inc.s\"\n\t.area code\n" + text_bytes(2100) + "far:\txjmp back\n",
         {}, true,
         "in1:\tnop\n\t.area c2\nin2:\txcall far\n\t.area c3\n\t.blkb 2\nin3:\tnop\n"},
        {"a storage block sized by labels is not held",
         "\t.area code\nL1:\txcall L2\n\t.blkb 3000+L1\nL2:\tnop\n", {}, false},
        {"the -g records of the runs of pass 1, with include files that switch areas",
         "\t.area code\n\txcall L2\n\t.include \"inc.s\"\n\tnop\n" + text_bytes(2100) +
             "L2:\tnop\n\t.include \"inc.s\"\n\txcall L2\n",
         {"-g"}, true, "\tnop\n\t.area other\n\tmov A, 1\n\txjmp L2\n\t.area code\n\tnop\n"},
        {"-g with .line is not held", "\t.area code\n\tnop\n\t.line 40 \"x.c\"\n\tnop\n",
         {"-g"}, false},
        {"expansions with labels of their own, one inside another, far and near",
         "\t.macro inner(v)\nil:\tmov A, @v\n\txjmp il\n\txcall far\n\tendm\n"
         "\t.macro outer(t)\nol:\txcall @t\n\tinner 3\n\tjz ol\n\tendm\n"
         "\t.area code\nstart:\touter start\n.1:\tinner 4\n" + text_bytes(2100) +
             "\touter far\n\tjmp .1\nfar:\tnop\n",
         {}, true},
        {"expansions with -g, and a line of one naming the label after it",
         "\t.macro m(a)\n\tnop\nx:\txcall @a\n\tmov A, 1\n\tendm\n\t.area code\n\tm L2\n" +
             text_bytes(2100) + "L2:\tm x\n",
         {"-g"}, true},
        {"conditions on constants set before, taken and skipped, nested",
         "\t.area code\nK: equ 1\nZ: equ 0\n\t.if K\n\txcall far\n\t.if Z\n\t.blkb 9\n\t.else\n"
         "\tnop\n\t.endif\n\t.else\n\t.ascii \"zz\"\n\t.endif\n" + text_bytes(2100) +
             "far:\t.if K-1\n\tlcall far\n\t.endif\n",
         {}, true},
        {"a condition on a label is not held",
         "\t.area code\nL1:\txcall L2\n\t.if L2-L1-3\n\tnop\n\t.endif\n" + text_bytes(2100) +
             "L2:\tnop\n",
         {}, false},
        {"a condition on a name set later is not held",
         "\t.area code\n\t.if late\nlate:\tnop\n\t.endif\n\txcall L2\n" + text_bytes(2100) +
             "L2:\tnop\n",
         {}, false},
        {"many runs after expansions",
         "\t.macro inner(v)\nil:\tmov A, [@v]\n\txjmp il\n\tendm\n"
         "\t.macro outer(t)\nol:\txcall @t\n\tinner K\n\tjz ol\n\tendm\n"
         "\t.area big\nK:\tnop\n" + text_bytes(61440) + "\tmov A, [K]\n" + text_bytes(61440) +
             "lab:\touter K\n\t.area code\n\touter t2\n" + xjmp_chain(5) + "\touter x1\n",
         {}, true},
        {"debug directives placed by the last run, with a function whose label moves",
         "\t.area code\n\t.dbfile a.c\n\t.dbfunc e f _f fV\n\t.dbsym e g _g I\n_f::\n\t.dbline 3\n"
         "\txcall _g\n\t.blkb 3000\n\t.dbline 4\n_g::\tnop\n\t.dbsym l x 4 I\n\t.dbstruct 0 s\n"
         "\t.dbfield 0 a I\n\t.dbend\n\t.dbend\n\t.include \"inc.s\"\n",
         {"-g"}, true, "\t.dbline 9\n\tnop\n\t.area data\n\t.dbsym s d _d I\n_d:\t.blkb 2\n"},
        {"a debug symbol naming a temporary label is not held",
         "\t.area code\n\t.dbfile a.c\nf:\n.1:\tnop\n\t.dbsym e t .1 I\n", {}, false},
        {"a name an expansion's own label, defined further down, takes in later passes",
         "\t.macro m0\n\txjmp L4\nL4:\tnop\n\t.endm\nL4:\n\t.blkb 2100\n\tm0\n", {}, true},
        {"a refused include left open: the later passes end the include file in a RAM area",
         "\t.area bss (ram)\n\t.text\n\t.include \"inc.s\"\n\tnop\n", {}, false, "\t.include \"in.s\"\n"},
        {"a debug symbol's consistency report names the directive's line",
         "\t.dbsym e g E I\n\tnop\n", {"--message-format=gnu"}, true},
        {"nothing moves", "\tnop\n\tmov A, 3\n", {}, true},
        {"an xcall turns long once and its label moves", "\txcall far\n\t.blkb 3000\nfar:\tnop\n",
         {}, true},
        {"an xjmp behind a label set twice meets another drift in every run",
         "dup:\n\txjmp far\n\t.blkb 2040\nfar:\tnop\n\t.blkb 3000\ndup:\n", {}, true},
        {"a constant that a label sets again, read by a condition after both",
         "CNT: equ 42\n\tnop\nCNT: nop\n\t.if CNT & 1\n\tnop\n\t.endif\nx: nop\n", {}, false},
        {"an option's constant that a label sets again",
         "\tnop\nCNT: nop\n\txcall CNT\n\tnop\nx: nop\n", {"--defsym=CNT=42"}, true},
        {"an option's constant read by an xcall, in every run",
         "\txcall FAR\n\t.blkb 10\n", {"--defsym=FAR=3000"}, true},
        {"a constant set by an equ and then by a label, an xcall between",
         "K: equ 2900\n\txcall K\nK:\tnop\n\txcall K\n\t.blkb 3000\n", {}, true},
        {"an xjmp to the location itself", "\t.blkb 10\n\txjmp .\n\txcall .\n", {}, true},
        {"a name exported before it is read, never defined: its message names the pass",
         "\t.export nowhere\n\tjmp nowhere\n\txcall nowhere\n", {}, false},
        {"a name read before it is exported, never defined",
         "\tjmp later\n\txcall later\n\t.export later\n", {}, false},
        {"a count sized by a constant set inside a condition on a later constant",
         "\t.blkb N2 & 3\n\t.if N0 & 1\nN2: equ 5\n\t.endif\nL1: nop\nN0: equ 1\n", {}, false},
        {"a temporary label in an expansion is not held",
         "\t.macro t\n.1:\tnop\n\tjmp .1\n\tendm\n\t.area code\nf:\tt\n\txcall f\n", {}, false},
    };
    for (const layout_case& c : cases) {
        // Names the case in each failure below, as the checks are the same lines for all of them.
        SCOPED_TRACE(c.what);
        const run_result listed = assemble(c, true);
        const run_result read = assemble(c, false);
        // Without this check the comparison would prove nothing for a case whose list was silently
        // dropped: both ways would have read the source and agreed.
        EXPECT_EQ(listed.shortcuts.layout_runs > 0, c.listed);
        // Confirms that the switch took effect and that this side really is the one that reads the
        // source.
        EXPECT_EQ(read.shortcuts.layout_runs, 0);
        // No fixed status is expected, so sources that end with errors are useful cases too: they
        // must fail in the same way both times.
        EXPECT_EQ(listed.status, read.status);
        EXPECT_EQ(listed.out, read.out);
        // Compared as whole text, so wording, order and the pass or line a message names must all
        // agree.
        EXPECT_EQ(listed.err, read.err);
        EXPECT_EQ(listed.object, read.object);
        // The listing can differ where the object does not, so it is compared separately. Like the
        // checks before it this one does not stop the test, and the remaining cases still run.
        EXPECT_EQ(listed.listing, read.listing);
    }
}

}  // namespace
