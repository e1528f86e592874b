// The long options of the command line: where they are taken, their argument forms, what
// --defsym reads as a value, and that --help names every option; output files that name an
// input, or hold an earlier run's output.
#include <gtest/gtest.h>

#include <sstream>

#include "scratch_run.hpp"

namespace {

constexpr const char* one_byte_source = "\t.area code\n\t.byte N\n";

// The code bytes of the object's only text line ("T 00 00 ..." without its address).
std::string text_bytes(const std::string& object) {
    const size_t at = object.find("\nT 00 00 ");
    if (at == std::string::npos) return "";
    const size_t from = at + 9;
    return object.substr(from, object.find('\n', from) - from);
}

TEST(Defsym, ValueInEveryRadixTheLexerReads) {
    struct row { const char* value; const char* byte; };
    const row rows[] = {
        {"42", "2A"},     {"0x2a", "2A"},    {"0X2A", "2A"},    {"$2A", "2A"},
        {"2Ah", "2A"},    {"0b101010", "2A"}, {"%101010", "2A"}, {"052", "2A"},
        {"-1", "FF"},     {"~0xD5", "2A"},   {">0x2A00", "2A"}, {"<0x132A", "2A"},
        {"(5+2)*6", "2A"}, {"1<<5|10", "2A"}, {" 42 ", "2A"},
    };
    for (const row& r : rows) {
        scratch s;
        s.write("in.s", one_byte_source);
        const run_result got = s.run({"--defsym", std::string("N=") + r.value, "in.s"});
        EXPECT_EQ(got.status, 0) << r.value << "\n" << got.err;
        EXPECT_EQ(text_bytes(got.object), r.byte) << r.value;
    }
}

TEST(Defsym, BadOptionStopsBeforeAssembling) {
    struct row { const char* option; const char* message; };
    const row rows[] = {
        {"N", "missing value for --defsym N"},
        {"", "missing value for --defsym "},
        {"=4", "bad symbol name in --defsym =4"},
        {"9N=4", "bad symbol name in --defsym 9N=4"},
        {".N=4", "bad symbol name in --defsym .N=4"},
        {"N x=4", "bad symbol name in --defsym N x=4"},
        {"N=", "bad value in --defsym N="},
        {"N=4)", "bad value in --defsym N=4)"},
        {"N=(4", "bad value in --defsym N=(4"},
        {"N=4 ; four", "bad value in --defsym N=4 ; four"},
        {"N=0b102", "bad value in --defsym N=0b102"},
        {"N=1%0", "bad value in --defsym N=1%0"},
        {"N=.", "relocatable value in --defsym N=."},
        {"N=.+4", "relocatable value in --defsym N=.+4"},
        {"N=M", "number expected in --defsym N=M"},
        {"N=M-M", "number expected in --defsym N=M-M"},
        {"N='a'", "number expected in --defsym N='a'"},
    };
    for (const row& r : rows) {
        scratch s;
        s.write("in.s", one_byte_source);
        const run_result got = s.run({"--defsym", "M=1", "--defsym", r.option, "in.s"});
        EXPECT_EQ(got.status, 1) << r.option;
        EXPECT_EQ(got.err, std::string("!E (0): ") + r.message + "\n") << r.option;
        EXPECT_FALSE(got.has_object) << r.option;
        EXPECT_FALSE(got.has_listing) << r.option;
    }
}

TEST(Defsym, LaterOneAndLaterEquTakeOver) {
    scratch s;
    s.write("in.s", "\t.area code\n\t.byte N\nN: equ 9\n\t.byte N\n");
    const run_result got = s.run({"--defsym", "N=1", "--defsym", "N=2", "in.s"});
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(text_bytes(got.object), "02 09");
}

TEST(Defsym, NamesMatchAsTheSourceSays) {
    scratch s;
    s.write("in.s", "\t.area code\n\t.byte n\n");
    // Without -c the name n is another symbol: an external reference.
    run_result got = s.run({"--defsym", "N=7", "in.s"});
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_NE(got.object.find("S n Ref0000"), std::string::npos) << got.object;
    got = s.run({"--defsym", "N=7", "-c", "in.s"});
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(text_bytes(got.object), "07");
}

TEST(LongOptions, ArgumentMissing) {
    for (const char* option : {"--listing", "--deps", "--deps-target", "--defsym"}) {
        for (bool attached : {false, true}) {
            scratch s;
            s.write("in.s", "\tnop\n");
            const std::string word = std::string(option) + (attached ? "=" : "");
            std::vector<std::string> args = {word};
            if (attached) args.push_back("in.s");   // the file is there, the argument is not
            const run_result got = s.run(args);
            EXPECT_EQ(got.status, 1) << word;
            const std::string head =
                std::string("trovix: option requires an argument - ") + option + "\nUsage: ";
            EXPECT_EQ(got.out.rfind(head, 0), 0u) << word << "\n" << got.out;
            EXPECT_FALSE(got.has_object) << word;
        }
    }
}

TEST(LongOptions, TakenOnlyWhereAnOptionMayStand) {
    scratch s;
    s.write("in.s", "\tnop\n");
    // The argument of -o: an object file named --no-listing, with its listing beside it.
    run_result got = s.run({"-o", "--no-listing", "in.s"}, "--no-listing", "--no-listing.lis");
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_TRUE(got.has_object);
    EXPECT_TRUE(got.has_listing);
    // After the file name, or after "--", it is a second file argument.
    for (std::vector<std::string> args : {std::vector<std::string>{"in.s", "--no-listing"},
                                          std::vector<std::string>{"--", "--no-listing", "in.s"}}) {
        got = s.run(args);
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.out.rfind("Usage: ", 0), 0u) << got.out;
    }
    // No argument is taken by --no-listing, and no other spelling is an option.
    for (const char* word : {"--no-listing=yes", "--listings", "--defsyms"}) {
        got = s.run({word, "in.s"});
        EXPECT_EQ(got.status, 1) << word;
        EXPECT_EQ(got.out.rfind("trovix: unrecognized option - -\nUsage: ", 0), 0u) << got.out;
    }
}

TEST(OutputFiles, IncludeFileNamedAsAnOutputKeepsItsText) {
    const std::vector<std::vector<std::string>> command_lines = {
        {"-o", "defs.inc", "in.s"},
        {"--listing", "defs.inc", "in.s"},
        {"-o", "/dev/null", "--listing", "defs.inc", "in.s"},
    };
    for (const std::vector<std::string>& args : command_lines) {
        scratch s;
        s.write("in.s", "\t.area code\n\t.include \"defs.inc\"\n\t.byte N\n");
        s.write("defs.inc", "N: equ 4\n");
        const run_result got = s.run(args);
        EXPECT_EQ(got.status, 1) << args[1];
        EXPECT_EQ(got.err, "!E in.s(2): cannot include output file 'defs.inc'\n") << args[1];
        EXPECT_EQ(s.text("defs.inc"), "N: equ 4\n") << args[1];
        EXPECT_FALSE(got.has_object) << args[1];
        EXPECT_FALSE(got.has_listing) << args[1];
    }
}

// Whatever an earlier file held, longer or shorter, the run leaves exactly its own text.
TEST(OutputFiles, OutputsOfAnEarlierRunAreReplacedWhole) {
    scratch s;
    s.write("in.s", "\t.area code\n\tnop\n");
    const run_result fresh = s.run({"--deps", "in.d", "in.s"});
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    const std::string deps = s.text("in.d");
    for (const std::string& before : {std::string(100000, 'x'), std::string("x")}) {
        s.write("in.o", before);
        s.write("in.lis", before);
        s.write("in.d", before);
        const run_result again = s.run({"--deps", "in.d", "in.s"});
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(again.object, fresh.object);
        EXPECT_EQ(again.listing, fresh.listing);
        EXPECT_EQ(s.text("in.d"), deps);
    }
}

TEST(LongOptions, HelpNamesEveryOptionOnALineOfItsOwn) {
    scratch s;
    const run_result got = s.run({"--help"});
    EXPECT_EQ(got.status, 0);
    for (const char* option : {"-c", "-D", "-g", "-I", "-n", "-o", "--listing", "--no-listing",
                               "--defsym", "--deps", "--deps-target", "@file", "--", "--help",
                               "--version", "--plain-passes", "--message-format", "--warn",
                               "--no-warn", "--fatal-warnings", "--debug-prefix-map"}) {
        std::istringstream lines(got.out);
        std::string line;
        int found = 0;
        const std::string head = std::string("  ") + option + " ";
        while (std::getline(lines, line)) found += line.rfind(head, 0) == 0;
        EXPECT_EQ(found, 1) << option;
    }
    EXPECT_NE(got.out.find("man trovix"), std::string::npos);
}

}  // namespace

namespace {

// Output names are derived from the last path component's extension: a '.' in a folder's name,
// or the dots a component begins with, are part of the name.
TEST(OutputNames, ExtensionOfTheLastComponent) {
    assembler_state st;
    struct row { const char* name; const char* ext; const char* derived; };
    const row rows[] = {
        {"prog.s", ".o", "prog.o"},
        {"a.b/prog.s", ".o", "a.b/prog.o"},
        {"x.y.s", ".o", "x.y.o"},              // several dots: the last one
        {"prog.", ".o", "prog.o"},             // ending in '.'
        {"prog", ".o", "prog.o"},
        {"v1.2/main", ".o", "v1.2/main.o"},    // a dot only in a folder
        {"../src/x", ".o", "../src/x.o"},
        {"./-", ".o", "./-.o"},
        {".hidden", ".o", ".hidden.o"},        // its only '.' is its first character
        {"dir/.hidden.s", ".o", "dir/.hidden.o"},
        {"..twice", ".o", "..twice.o"},
        {"build.d/out", ".lis", "build.d/out.lis"},
        {"out.obj", ".lis", "out.lis"},
    };
    for (const row& r : rows) EXPECT_STREQ(replace_extension(st, r.name, r.ext), r.derived) << r.name;
}

TEST(OutputNames, OutputsStayInTheSourcesFolder) {
    scratch s;
    s.mkdir("v1.2");
    s.mkdir("build.d");
    s.write("v1.2/main", "\tnop\n");
    s.write("src.s", "\tnop\n");
    const run_result got = s.run({"v1.2/main"}, "v1.2/main.o", "v1.2/main.lis");
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_TRUE(got.has_object);
    EXPECT_TRUE(got.has_listing);
    EXPECT_FALSE(s.exists("v1.o"));
    const run_result named = s.run({"-o", "build.d/out", "src.s"}, "build.d/out", "build.d/out.lis");
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_TRUE(named.has_object);
    EXPECT_TRUE(named.has_listing);
    EXPECT_FALSE(s.exists("build.lis"));
}

}  // namespace

namespace {

// --define takes a definition as a C compiler does: a bare name or a number is a constant (as
// --defsym), anything else a text define (as -D NAME:VALUE).
TEST(Define, NumbersAreConstantsOtherValuesTextDefines) {
    struct row { const char* definition; const char* code; };
    const row rows[] = {
        {"W", "50 01"},     {"W=8", "50 08"},   {"W=0x10", "50 10"}, {"W=$1f", "50 1F"},
        {"W=1Fh", "50 1F"}, {"W=%101", "50 05"}, {"W=0b11", "50 03"}, {"W=-1", "50 FF"},
        {"W=Q", "50 05"},   // the name of the source's constant Q
    };
    for (const row& r : rows) {
        scratch s;
        s.write("in.s", "\t.area code\nQ:\tequ 5\n\tmov A, W\n");
        const run_result got = s.run({std::string("--define=") + r.definition, "in.s"});
        ASSERT_EQ(got.status, 0) << r.definition << ": " << got.err;
        EXPECT_NE(got.object.find(std::string("\nT 00 00 ") + r.code + "\n"), std::string::npos)
            << r.definition << "\n" << got.object;
    }
    scratch s;
    s.write("in.s", "\t.area code\n\t.if DEBUG\n\tnop\n\t.endif\n");
    const run_result bare = s.run({"--define", "DEBUG", "in.s"});
    EXPECT_EQ(bare.status, 0) << bare.err;
    EXPECT_NE(bare.object.find("\nT 00 00 40\n"), std::string::npos) << bare.object;
    const run_result bad = s.run({"--define=9x", "in.s"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "!E (0): bad symbol name in --define 9x\n");
}

}  // namespace

namespace {

// The command line read twice, by the printing form and by the quiet one, each with both
// standard streams captured.
struct two_reads {
    int status, quiet_status;
    std::string out, err;            // what the printing form printed
    std::string printed;             // what the quiet form returned
    std::string quiet_out, quiet_err;
    trovix::options options, quiet_options;
};

two_reads read_both_ways(std::vector<std::string> words) {
    std::vector<char*> argv{const_cast<char*>("trovix")};
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(argv.size() - 1);
    two_reads r;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    r.status = trovix::parse_command_line(argc, argv.data(), r.options);
    std::fflush(stdout);
    std::fflush(stderr);
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    r.quiet_status = trovix::parse_command_line(argc, argv.data(), r.quiet_options, r.printed);
    std::fflush(stdout);
    std::fflush(stderr);
    r.quiet_out = testing::internal::GetCapturedStdout();
    r.quiet_err = testing::internal::GetCapturedStderr();
    return r;
}

// Every field, one per line, so that a difference shows by name.
std::string described(const trovix::options& o) {
    std::ostringstream s;
    s << "source " << o.source << "\nobject " << o.object << "\nlisting " << o.listing
      << "\nno_listing " << o.no_listing << "\ncase_fold " << o.case_fold << "\ndebug " << o.debug_info
      << "\nno_dummy_text " << o.no_dummy_text << "\ndeps " << o.deps << "\ndeps_target "
      << o.deps_target << "\ngnu " << o.gnu_messages << "\nwarn " << o.warn_range << o.warn_undefined
      << "\nno_warn " << o.no_warn << o.no_warn_text_data << "\nfatal " << o.fatal_warnings
      << "\nplain " << o.plain_passes << "\nprogram " << o.program_name << "\n";
    for (const std::string& i : o.include_paths) s << "-I " << i << "\n";
    for (const std::string& d : o.text_defines) s << "-D " << d << "\n";
    for (const auto& c : o.constants) s << c.option << " " << c.definition << " (" << c.argument << ")\n";
    for (const std::string& m : o.debug_prefix_maps) s << "map " << m << "\n";
    return s.str();
}

// The quiet form prints nothing and returns what the printing form printed, on either stream:
// the reader's own texts, the messages of the run's units (the -D complaints), and what the
// units that print straight to a stream print (a missing response file, a refused --warn).
TEST(QuietCommandLine, ReturnsWhatTheProgramPrints) {
    scratch s;
    const std::string self = s.at("self.rsp").string();
    s.write("self.rsp", "-c @" + self + "\n");
    struct row {
        std::vector<std::string> words;
        int status;
        bool error_first;   // what stderr got was printed before what stdout got
    };
    const row rows[] = {
        {{"--help"}, 0, false},
        {{"--version"}, 0, false},
        {{"-x", "in.s"}, 1, false},
        {{"--no-such", "in.s"}, 1, false},
        {{"--message-format=gnu", "-x", "in.s"}, 1, false},
        {{"-o"}, 1, false},
        {{"--deps"}, 1, false},
        {{"-DNOVALUE", "a.s", "b.s"}, 1, true},
        {{"--message-format=gnu", "-DNOVALUE"}, 1, true},
        {{"--warn=loud", "in.s"}, 1, false},
        {{"--message-format=gnu", "--warn=loud", "in.s"}, 1, false},
        {{"--message-format=xml", "in.s"}, 1, false},
        {{"--no-warn=loud", "in.s"}, 1, false},
        {{"@/nonexistent/args.rsp"}, 1, false},
        {{"--message-format=gnu", "@/nonexistent/args.rsp"}, 1, false},
        {{"@" + self}, 1, false},
        {{"in.s", "@"}, 1, false},
    };
    for (const row& r : rows) {
        std::string joined;
        for (const std::string& w : r.words) joined += w + " ";
        SCOPED_TRACE(joined);
        const two_reads got = read_both_ways(r.words);
        EXPECT_EQ(got.status, r.status);
        EXPECT_EQ(got.quiet_status, r.status);
        EXPECT_EQ(got.quiet_out, "");
        EXPECT_EQ(got.quiet_err, "");
        EXPECT_NE(got.out + got.err, "");
        EXPECT_EQ(got.printed, r.error_first ? got.err + got.out : got.out + got.err);
    }
    const two_reads help = read_both_ways({"--help"});
    EXPECT_EQ(help.printed.rfind("Usage: trovix [options]", 0), 0u) << help.printed;
    const two_reads refused = read_both_ways({"-x", "in.s"});
    EXPECT_EQ(refused.printed.rfind("trovix: unrecognized option - x\nUsage: ", 0), 0u) << refused.printed;
}

// A good command line, also one from a response file, gives the same options both ways and
// nothing printed.
TEST(QuietCommandLine, SameOptionsAsThePrintingForm) {
    scratch s;
    s.write("args.rsp", "-c -I \"inc dir\" --define=W=4\n");
    const std::vector<std::vector<std::string>> lines = {
        {"-c", "-g", "-g", "-n", "-I", "inc", "-Iother", "-DNAME:text", "--define=N=3", "--define=T=x",
         "--defsym", "K=2", "-o", "out.o", "--listing", "l.lis", "--deps", "d.d", "--deps-target", "t",
         "--message-format=gnu", "--warn=all", "--no-warn=text-data", "--fatal-warnings",
         "--debug-prefix-map=/a=b", "main.s"},
        {"--plain-passes", "--no-listing", "--no-warn", "-"},
        {"@" + s.at("args.rsp").string(), "main.s"},
    };
    for (const std::vector<std::string>& words : lines) {
        SCOPED_TRACE(words.front());
        const two_reads got = read_both_ways(words);
        EXPECT_EQ(got.status, -1) << got.out << got.err;
        EXPECT_EQ(got.quiet_status, -1) << got.printed;
        EXPECT_EQ(got.printed, "");
        EXPECT_EQ(got.quiet_out + got.quiet_err, "");
        EXPECT_EQ(described(got.quiet_options), described(got.options));
    }
}

}  // namespace
