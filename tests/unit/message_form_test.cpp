// The two message forms on whole runs: where command-line complaints go and how they name the
// option, the messages that name no line, and the internal report; the golden cases hold the
// messages about the source.
#include <gtest/gtest.h>

#include <algorithm>

#include "scratch_run.hpp"

namespace {

const char usage_start[] = "Usage: [-c] [-g] [-Idir] [-Dname:value] [-o ofile] [@file] file\n";

struct complaint_row {
    std::vector<std::string> args;
    int status;
    const char* out;   // standard output starts with this
    const char* err;   // standard error starts with this
};

TEST(MessageForm, CommandLineComplaints) {
    const std::string usage = usage_start;
    const complaint_row rows[] = {
        // The trovix form: complaint and usage text on standard output, the word shown whole.
        {{"--message-format=xml", "p.s"}, 1, "trovix: unknown message format - --message-format=xml\nUsage: ", ""},
        {{"--message-format"}, 1, "trovix: option requires an argument - --message-format\nUsage: ", ""},
        {{"--message-format=", "p.s"}, 1, "trovix: option requires an argument - --message-format\nUsage: ", ""},
        {{"--warn=range,bogus", "p.s"}, 1, "trovix: unknown warning - --warn=range,bogus\nUsage: ", ""},
        {{"--warn"}, 1, "trovix: option requires an argument - --warn\nUsage: ", ""},
        // Like the other long options, the value may be the next word.
        {{"--warn", "bogus", "p.s"}, 1, "trovix: unknown warning - --warn=bogus\nUsage: ", ""},
        {{"--message-format", "gnu", "-q", "p.s"}, 1, "", "trovix: error: unrecognized option '-q'\nUsage: "},
        // The gnu form: standard error, whichever option comes first.
        {{"--warn=bogus", "--message-format=gnu", "p.s"}, 1, "",
         "trovix: error: unknown warning in '--warn=bogus' (range, undefined or all)\nUsage: "},
        {{"--message-format=gnu", "--warn"}, 1, "", "trovix: error: option '--warn' requires an argument\nUsage: "},
        {{"--no-warn=text-data,bogus", "p.s"}, 1, "trovix: unknown warning - --no-warn=text-data,bogus\nUsage: ", ""},
        {{"--message-format=gnu", "--no-warn=bogus", "p.s"}, 1, "",
         "trovix: error: unknown warning in '--no-warn=bogus' (range, undefined, text-data or all)\nUsage: "},
        {{"--no-warn=", "p.s"}, 1, "trovix: option requires an argument - --no-warn\nUsage: ", ""},
        {{"--message-format=gnu", "--listing"}, 1, "", "trovix: error: option '--listing' requires an argument\nUsage: "},
        {{"--message-format=gnu", "--foo", "p.s"}, 1, "", "trovix: error: unrecognized option '--foo'\nUsage: "},
        {{"--message-format=gnu", "-x", "p.s"}, 1, "", "trovix: error: unrecognized option '-x'\nUsage: "},
        {{"--message-format=gnu", "-lfile", "p.s"}, 1, "", "trovix: error: unrecognized option '-l'\nUsage: "},
        {{"--message-format=gnu", "-o"}, 1, "", "trovix: error: option '-o' requires an argument\nUsage: "},
        {{"--message-format=gnu", "--deps"}, 1, "", "trovix: error: option '--deps' requires an argument\nUsage: "},
        {{"--message-format=gnu"}, 1, "", "trovix: error: no source file given\nUsage: "},
        {{"--message-format=gnu", "p.s", "-c"}, 1, "",
         "trovix: error: unexpected argument '-c' after the source file 'p.s' (options go before it)\nUsage: "},
        {{"--message-format=gnu", "-I1", "-I2", "-I3", "-I4", "-I5", "-I6", "-I7", "-I8", "-I9", "-I10",
          "-I11", "p.s"}, 1, "", "trovix: error: too many include paths (-I): at most 10\n"},
        // Read from a response file, the form applies to the complaints after it.
        {{"@gnu.rsp", "p.s"}, 1, "", "trovix: error: unrecognized option '-q'\nUsage: "},
        // A response file's own complaint, before any option is read.
        {{"--message-format=gnu", "@missing.rsp", "p.s"}, 1, "", "trovix: error: can't open file missing.rsp\n"},
        // As the argument of -o the word is an object name, not the option.
        {{"-o", "--message-format=gnu", "bad.s"}, 1, "", "!E bad.s(1): no such mnemonic 'oops'\n"},
        {{"--message-format=gnu", "-Dfoo", "p.s"}, 1, "", "trovix: error: missing value for -Dfoo\n"},
        {{"--message-format=gnu", "none.s"}, 1, "", "none.s: error: cannot open 'none.s' for input\n"},
        {{"--message-format=gnu", "-o", "p.s", "p.s"}, 1, "", "p.s: error: output file p.s is the source file\n"},
        // --help stays on standard output.
        {{"--help", "--message-format=gnu"}, 0, "Usage: trovix [options]", ""},
    };
    for (const complaint_row& r : rows) {
        scratch dir;
        dir.write("p.s", "\tnop\n");
        dir.write("bad.s", "\toops\n");
        dir.write("gnu.rsp", "--message-format=gnu -q\n");
        run_result got = dir.run(r.args);
        const std::string where = r.args[0] + " " + (r.args.size() > 1 ? r.args[1] : "");
        EXPECT_EQ(got.status, r.status) << where;
        EXPECT_EQ(got.out.rfind(r.out, 0), 0u) << where << "\n" << got.out;
        EXPECT_EQ(got.err.rfind(r.err, 0), 0u) << where << "\n" << got.err;
        if (!*r.out) {
            EXPECT_EQ(got.out, "") << where;
        }
        if (!*r.err) {
            EXPECT_EQ(got.err, "") << where;
        }
        if (got.err.find("Usage: ") != std::string::npos) {
            EXPECT_NE(got.err.find(usage), std::string::npos) << where;   // the whole text
        }
    }
}

TEST(MessageForm, InternalReportOnOneLine) {
    scratch dir;
    dir.write("p.s", "\t.area code\n\t.dbsym e nothere int\n");
    run_result got = dir.run({"--message-format=gnu", "p.s"});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err.rfind("p.s:2: fatal error: The compiler has failed an internal consistency "
                            "check. This may be due to incorrect input or an internal error. "
                            "Please report the information sym at ..\\debug(158) to ", 0), 0u)
        << got.err;
    EXPECT_EQ(std::count(got.err.begin(), got.err.end(), '\n'), 1) << got.err;
}

TEST(MessageForm, WarningsOnlyAfterTheirOptions) {
    // The defaults give neither optional warning: the same source assembles silently.
    scratch dir;
    dir.write("p.s", "\t.area code\n\tmov A, 300\n\tjmp lopo\n");
    run_result plain = dir.run({"p.s"}, "p.o", "p.lis");
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "");
    run_result warned = dir.run({"--warn=all", "p.s"}, "p.o", "p.lis");
    EXPECT_EQ(warned.status, 0);
    EXPECT_EQ(warned.err,
              "!W p.s(2): value 300 does not fit in a byte field (-128..255)\n"
              "!W p.s(3): 'lopo' is defined nowhere: it becomes an external reference\n");
    EXPECT_EQ(warned.object, plain.object);
    EXPECT_EQ(warned.listing, plain.listing);
}

}  // namespace

namespace {

// --no-warn=NAME switches off one warning, the data-in-text one too; --fatal-warnings then makes
// errors of the ones still on. Later options take over from earlier ones.
TEST(Warnings, SwitchedOffByName) {
    const std::string text_data =
        "!W in.s(1): directive creating data may not be compatible with Code Compression \n"
        "  and other advanced technologies\n.";
    const std::string range = "!W in.s(1): value 300 does not fit in a byte field (-128..255)\n";
    struct row { std::vector<std::string> args; int status; std::string err; };
    const std::vector<row> rows = {
        {{}, 0, text_data},
        {{"--warn=range"}, 0, text_data + range},
        {{"--warn=range", "--no-warn=text-data"}, 0, range},
        {{"--no-warn=text-data", "--warn=range", "--fatal-warnings"}, 1,
         "!E in.s(1): value 300 does not fit in a byte field (-128..255)\n"},
        {{"--no-warn=text-data", "--fatal-warnings"}, 0, ""},
        {{"--warn=range", "--no-warn=range"}, 0, text_data},
        {{"--no-warn=range", "--warn=range"}, 0, text_data + range},
        {{"--warn=all", "--no-warn=range,text-data"}, 0, ""},
        {{"--warn=all", "--no-warn=all"}, 0, ""},
    };
    for (const row& r : rows) {
        scratch s;
        s.write("in.s", "\t.byte 300\n");
        std::vector<std::string> args = r.args;
        args.push_back("in.s");
        const run_result got = s.run(args);
        std::string shown;
        for (const std::string& a : r.args) shown += a + " ";
        EXPECT_EQ(got.status, r.status) << shown;
        EXPECT_EQ(got.err, r.err) << shown;
    }
}

}  // namespace
