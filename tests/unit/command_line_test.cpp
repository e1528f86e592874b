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
