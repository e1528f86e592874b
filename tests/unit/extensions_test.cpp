// The directives added to the language: .ifdef/.ifndef, .error/.warning, .rept/.endr. Whole
// runs, so that every pass takes part (and the suite runs them with and without the shortcuts).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scratch_run.hpp"

namespace {

struct source_case {
    const char* what;
    std::string source;
    std::vector<std::string> options;
    int status;
    std::string err;
    std::string code;   // the object's T lines' bytes, in order (when the run succeeds)
};

// The code bytes of an object: every T line after its address, joined by blanks.
std::string code_of(const std::string& object) {
    std::string bytes;
    std::size_t at = 0;
    while ((at = object.find("\nT ", at)) != std::string::npos) {
        at += 3;
        const std::size_t end = object.find('\n', at);
        // "T hi lo b1 b2 ...": the bytes after the address
        std::string line = object.substr(at, end - at);
        line = line.size() > 6 ? line.substr(6) : "";
        if (!line.empty()) bytes += (bytes.empty() ? "" : " ") + line;
        at = end;
    }
    return bytes;
}

void run_cases(const std::vector<source_case>& cases) {
    for (const source_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch s;
        s.write("in.s", c.source);
        std::vector<std::string> args = c.options;
        args.push_back("in.s");
        const run_result r = s.run(args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        if (c.status == 0) EXPECT_EQ(code_of(r.object), c.code) << r.object;
        else EXPECT_FALSE(r.has_object);
    }
}

}  // namespace

// A name counts as defined where pass 0 meets the .ifdef: a symbol given a value on a line
// before it, a text define or a macro. A name defined further down is not, in any pass, so the
// labels behind the block stay where pass 0 put them.
TEST(Extensions, IfdefAndIfndef) {
    const std::string tail = "\t.endif\nL:\tnop\n\tmov A, L\n";
    run_cases({
        {"defined later: false in every pass", "\t.ifdef Q\n\tinc A\n" + tail + "Q:\tequ 1\n",
         {}, 0, "", "40 50 00 00"},
        {"defined before by equ", "Q:\tequ 1\n\t.ifdef Q\n\tinc A\n" + tail, {}, 0, "",
         "74 40 50 00 01"},
        {"a label before", "Q:\tnop\n\t.ifdef Q\n\tinc A\n" + tail, {}, 0, "",
         "40 74 40 50 00 02"},
        {".ifndef of a name defined later", "\t.ifndef Q\n\tinc A\n" + tail + "Q:\tnop\n", {}, 0,
         "", "74 40 50 00 01 40"},
        {"a name only referred to is not defined",
         "\tmov A, Q\n\t.ifdef Q\n\tinc A\n" + tail, {}, 0, "", "50 00 00 40 50 00 02"},
        {"a text define", "\t.define W 5\n\t.ifdef W\n\tinc A\n" + tail, {}, 0, "",
         "74 40 50 00 01"},
        {"a -D define", "\t.ifdef W\n\tinc A\n" + tail, {"-DW:5"}, 0, "", "74 40 50 00 01"},
        {"--defsym", "\t.ifndef N\n\tinc A\n" + tail, {"--defsym", "N=3"}, 0, "", "40 50 00 00"},
        {"a macro, in any case", "\t.macro Mac\n\tnop\n\tendm\n\t.ifdef MAC\n\tinc A\n" + tail,
         {}, 0, "", "74 40 50 00 01"},
        {"names match as symbols do: exactly", "q:\tequ 1\n\t.ifdef Q\n\tinc A\n" + tail, {}, 0,
         "", "40 50 00 00"},
        {"... or without case under -c", "q:\tequ 1\n\t.ifdef Q\n\tinc A\n" + tail, {"-c"}, 0,
         "", "74 40 50 00 01"},
        {"a temporary label of the current owner",
         "o:\tnop\n.1:\tnop\n\t.ifdef .1\n\tinc A\n" + tail, {}, 0, "", "40 40 74 40 50 00 03"},
        {"with .else, nested, and in a skipped block",
         "Q:\tequ 1\n\t.ifdef Y\n\t.ifdef Q\n\tinc A\n\t.endif\n\t.else\n\t.ifndef Z\n\tdec A\n"
         "\t.endif\n" + tail,
         {}, 0, "", "78 40 50 00 01"},
        {"no name", "\t.ifdef\n\tinc A\n" + tail, {}, 1,
         "!E in.s(1): name expected after .ifdef\n", ""},
        {"unmatched like .if", "\t.ifdef Q\n\tnop\n", {}, 1,
         "!E in.s(2): .if/.else/.endif mismatched\n", ""},
    });
}

// Given once, from the last pass, at its line: an error counts (status 1), a warning obeys the
// warning options; in both message forms.
TEST(Extensions, ErrorAndWarning) {
    const std::string source = "\tnop\n\t.warning \"check \\\"this\\\"\"\n\t.error 'stop'\n";
    run_cases({
        {"trovix form", source, {}, 1,
         "!W in.s(2): check \"this\"\n!E in.s(3): stop\n", ""},
        {"gnu form", source, {"--message-format=gnu"}, 1,
         "in.s:2: warning: check \"this\"\nin.s:3: error: stop\n", ""},
        {"a warning alone", "\t.warning \"w\"\n\tnop\n", {}, 0, "!W in.s(1): w\n", "40"},
        {"--no-warn", "\t.warning \"w\"\n\tnop\n", {"--no-warn"}, 0, "", "40"},
        {"--fatal-warnings", "\t.warning \"w\"\n\tnop\n", {"--fatal-warnings"}, 1,
         "!E in.s(1): w\n", ""},
        {"without a text", "\t.error\n\t.warning\n", {}, 1,
         "!E in.s(1): .error directive\n!W in.s(2): .warning directive\n", ""},
        {"control characters shown as blanks", "\t.error \"a\\tb\\nc\"\n", {}, 1,
         "!E in.s(1): a b c\n", ""},
        {"text after the closing quote", "\t.error \"x\" y\n", {}, 1,
         "!E in.s(1): Extraneous character 'y'\n!E in.s(1): x\n", ""},
        {"not in a skipped block", "\t.if 0\n\t.error \"no\"\n\t.endif\n\tnop\n", {}, 0, "", "40"},
        {"in a macro, with its prefix", "\t.macro m\n\t.error \"in m\"\n\tendm\n\tm\n", {}, 1,
         "Macro 'm' Line 1:\n!E in.s(4): in m\n", ""},
    });
}

// The lines up to the matching .endr, read as if written out COUNT times in place: a plain
// label in them is defined again each time, and its lines keep their own line numbers.
TEST(Extensions, Rept) {
    run_cases({
        {"three times", "\t.rept 3\n\tnop\n\tinc A\n\t.endr\n\tdec A\n", {}, 0, "",
         "40 74 40 74 40 74 78"},
        {"zero times", "\t.rept 0\n\tbad\n\t.endr\n\tnop\n", {}, 0, "", "40"},
        {"nested", "\t.rept 2\n\tnop\n\t.rept 3\n\tinc A\n\t.endr\n\t.endr\n", {}, 0, "",
         "40 74 74 74 40 74 74 74"},
        {"a constant count, and labels outside it", "N:\tequ 2\nL:\t.rept N*2\n\tmov A, L\n"
         "\t.endr\nE:\tmov A, E\n", {}, 0, "", "50 00 00 50 00 00 50 00 00 50 00 00 50 00 08"},
        {"in a macro, with its argument",
         "\t.macro fill(n)\n\t.rept @n\n\tnop\n\t.endr\n\tendm\n\tfill 2\n\tfill 1\n", {}, 0, "",
         "40 40 40"},
        {"temporary labels of one owner",
         "o:\tnop\n\t.rept 2\n.1:\tjmp .1\n\t.endr\n", {}, 1,
         "Macro '.rept' Line 1:\n!E in.s(3): symbol '.1': address changed at phase 3: old 0003 "
         "text new 0001 text at line 3\n",
         ""},
        {"a plain label: defined again",
         "\t.rept 2\nL:\tnop\n\t.endr\n", {}, 1,
         "Macro '.rept' Line 1:\n!E in.s(2): multiple definitions of symbol 'L'\n"
         "Macro '.rept' Line 1:\n!E in.s(2): symbol 'L': address changed at phase 3: old 0001 "
         "text new 0000 text at line 2\nMacro '.rept' Line 1:\n!E in.s(2): multiple definitions "
         "of symbol 'L'\n",
         ""},
        {"an error names the line in the block", "\tnop\n\t.rept 2\n\tnop\n\tbad\n\t.endr\n", {},
         1,
         "Macro '.rept' Line 2:\n!E in.s(4): no such mnemonic 'bad'\nMacro '.rept' Line 2:\n"
         "!E in.s(4): no such mnemonic 'bad'\n",
         ""},
        {"the lines after keep their numbers", "\t.rept 2\n\tnop\n\t.endr\n\tbad\n", {}, 1,
         "!E in.s(4): no such mnemonic 'bad'\n", ""},
        {"gnu form: where the line stands, no note for a block", "\t.rept 1\n\tbad\n\t.endr\n",
         {"--message-format=gnu"}, 1, "in.s:2: error: no such mnemonic 'bad'\n", ""},
        {"gnu form in a macro: at the body line, noted at the call",
         "\t.macro m\n\t.rept 2\n\tbad\n\t.endr\n\tendm\n\tm\n", {"--message-format=gnu"}, 1,
         "in.s:3: error: no such mnemonic 'bad'\nin.s:6: note: in expansion of macro 'm'\n"
         "in.s:3: error: no such mnemonic 'bad'\nin.s:6: note: in expansion of macro 'm'\n",
         ""},
        {"a count known only later", "\t.rept N\n\tnop\n\t.endr\nN:\tequ 2\n", {}, 1,
         "!E in.s(1): .rept count must be known when the block is met: 0 in the first pass, 2 "
         "now\n",
         ""},
        {"a negative count", "\t.rept -1\n\tnop\n\t.endr\n", {}, 1,
         "!E in.s(1): negative .rept count -1\n", ""},
        {"no .endr", "\t.rept 2\n\tnop\n", {}, 1, "!E in.s(2): EOF encountered before .endr\n",
         ""},
        {"a .endr alone", "\tnop\n\t.endr\n", {}, 1, "!E in.s(2): unmatched .endr\n", ""},
        {"a block begun in a macro ends in it",
         "\t.macro m\n\t.rept 2\n\tendm\n\tm\n\tnop\n\t.endr\n", {}, 1,
         "Macro 'm' Line 1:\n!E in.s(4): EOF encountered before .endr\n!E in.s(6): unmatched "
         ".endr\n",
         ""},
        {"a word that only begins like it is a body line",
         "\t.macro reptile\n\tnop\n\tendm\n\t.rept 2\n\treptile\n\t.endr\n", {}, 0, "", "40 40"},
    });
}

// Repetitions are expansions: the budget of one pass stops a runaway count or nesting with the
// macros' message, whatever the block holds.
TEST(Extensions, ReptIsBoundedByTheExpansionBudget) {
    run_cases({
        {"many empty repetitions", "\t.rept 100000000\n\t.endr\n", {}, 1,
         "!E in.s(2): more than 1048576 macro expansions in one pass\n", ""},
        {"nested past the depth",
         [] {
             std::string s;
             for (int i = 0; i < 70; ++i) s += "\t.rept 1\n";
             s += "\tnop\n";
             for (int i = 0; i < 70; ++i) s += "\t.endr\n";
             return s;
         }(),
         {}, 1, "Macro '.rept' Line 1:\n!E in.s(65): macro expansions nested deeper than 64 levels\n", ""},
    });
}

// A macro or define may still take the names of the new directives, as sources did before.
TEST(Extensions, MacrosAndDefinesMayTakeTheirNames) {
    run_cases({
        {"a macro named warning", "\t.macro warning\n\tnop\n\tendm\n\twarning\n", {}, 0, "", "40"},
        {"a define named rept", "\t.define rept N\nN:\tequ 7\n\tmov A, rept\n", {}, 0, "", "50 07"},
    });
}
