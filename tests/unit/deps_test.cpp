// The make dependency file: quoting of names, the include list, and whole runs that show when
// the file is written, refused and removed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support.hpp"

namespace {

// Checks the make rules built from the noted include names, first as text and then as a file left
// by whole runs. The format tests pass names to deps_note_include and let deps_format build the
// text; it returns null on success or the name it refuses. The DepsRun tests call the program's
// entry point in a temporary directory and look at which files exist afterwards. The last test
// covers --version and --help, which count only as the first argument.
TEST(DepsFormat, QuotesNamesAsMakeReadsThem) {
    struct row { const char* name; const char* as_prerequisite; const char* as_target; };
    const row rows[] = {
        {"plain.inc", "plain.inc", "plain.inc"},
        {"my defs.inc", "my\\ defs.inc", "my\\ defs.inc"},
        {"tab\there.inc", "tab\\\there.inc", "tab\\\there.inc"},
        {"dir\\ x.inc", "dir\\\\\\ x.inc", "dir\\\\\\ x.inc"},   // backslash before a blank
        {"a\\b.inc", "a\\b.inc", "a\\b.inc"},                   // a lone backslash stays
        {"h#1.inc", "h\\#1.inc", "h\\#1.inc"},
        {"cost$.inc", "cost$$.inc", "cost$$.inc"},
        {"c:d.inc", "c\\:d.inc", "c\\:d.inc"},
        {"w*?[.inc", "w\\*\\?\\[.inc", "w\\*\\?\\[.inc"},
        {"50%.inc", "50%.inc", "50\\%.inc"},                    // '%' matters in targets only
    };
    // Each include appears twice, as a prerequisite and as the target of an empty rule, which
    // keeps make from failing when the include is later deleted. The two places quote differently:
    // 50%.inc stays as it is in the first and gets a backslash before the percent sign in the
    // second.
    for (const row& r : rows) {
        unit_env env;
        assembler_state& st = env.st;
        deps_note_include(st, r.name);
        std::string out;
        EXPECT_EQ(deps_format(st, out, "p.o", "p.s"), nullptr) << r.name;
        EXPECT_EQ(out, std::string("p.o: p.s \\\n ") + r.as_prerequisite + "\n\n" + r.as_target +
                           ":\n")
            << r.name;
    }
}

TEST(DepsFormat, RefusesNamesMakeCannotReadBack) {
    for (const char* bad : {"a;b.inc", "a=b.inc", "a|b.inc", "l(m).inc", "line\nend.inc"}) {
        unit_env env;
        assembler_state& st = env.st;
        deps_note_include(st, bad);
        std::string out;
        // The returned text is the raw name without any quoting, so a message can show it as the
        // user wrote it.
        const char* refused = deps_format(st, out, "p.o", "p.s");
        ASSERT_NE(refused, nullptr) << bad;
        EXPECT_STREQ(refused, bad);
    }
    unit_env env;
    assembler_state& st = env.st;
    std::string out;
    // The object name is checked as well, here with no include noted at all.
    EXPECT_STREQ(deps_format(st, out, "a=b.o", "p.s"), "a=b.o");
}

TEST(DepsFormat, EachIncludeOnceInFirstOpenedOrder) {
    unit_env env;
    assembler_state& st = env.st;
    // Names are compared as text: ./a.inc and a.inc stay two entries though they lead to the same
    // file, while the exact repeats vanish.
    for (const char* path : {"inc/b.inc", "a.inc", "inc/b.inc", "./a.inc", "a.inc"})
        deps_note_include(st, path);
    std::string out;
    ASSERT_EQ(deps_format(st, out, "m.o", "m.s"), nullptr);
    EXPECT_EQ(out,
              "m.o: m.s \\\n inc/b.inc \\\n a.inc \\\n ./a.inc\n"
              "\ninc/b.inc:\n\na.inc:\n\n./a.inc:\n");
    reset_assembler(st);
    // The same string is passed again with the old text still in it, so the format call must
    // replace its contents, not append. Without includes there are no continuation lines and no
    // empty rules.
    ASSERT_EQ(deps_format(st, out, "m.o", "m.s"), nullptr);   // the reset forgets the includes
    EXPECT_EQ(out, "m.o: m.s\n");
}

// Whole runs in a scratch directory, through the program's own entry point.
class DepsRun : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/trovix-deps-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string path(const char* name) const { return dir + "/" + name; }
    void write(const char* name, const char* text) const { std::ofstream(path(name)) << text; }
    std::string read(const char* name) const {
        std::ifstream in(path(name));
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    bool exists(const char* name) const {
        struct stat st;
        return stat(path(name).c_str(), &st) == 0;
    }
    // The list is taken by value because it is changed here. It must be complete before the
    // pointer loop: argv points into the strings, and adding one later could move them. The
    // closing null is not part of the count passed on.
    int run(std::vector<std::string> args) {
        add_plain_passes(args);
        args.insert(args.begin(), "trovix");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        return trovix_main(static_cast<int>(args.size()), argv.data());
    }
};

TEST_F(DepsRun, WrittenAfterSuccessStaleOneRemovedAfterFailure) {
    write("p.s", "\tnop\n");
    ASSERT_EQ(run({"--deps", path("p.d"), path("p.s")}), 0);
    EXPECT_EQ(read("p.d"), path("p.o") + ": " + path("p.s") + "\n");

    // The extra operand makes the second run fail, while p.d and p.o from the first run are still
    // there to be removed.
    write("p.s", "\tnop extra\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({"--deps", path("p.d"), path("p.s")}), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(exists("p.d"));
    EXPECT_FALSE(exists("p.o"));
}

TEST_F(DepsRun, NeverOverwritesOrRemovesAnInput) {
    write("p.s", "\t.include \"defs.inc\"\n\tnop\n");
    write("defs.inc", "N: equ 1\n");
    // Relative names keep the temporary directory out of the messages, so they can be compared
    // whole.
    ASSERT_EQ(chdir(dir.c_str()), 0);

    testing::internal::CaptureStderr();
    // The clash shows only through the include line in the source, as the command line does not
    // name defs.inc as an input.
    EXPECT_EQ(run({"--deps", "defs.inc", "p.s"}), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "!E p.s(0): dependency file defs.inc would overwrite defs.inc\n");
    EXPECT_EQ(read("defs.inc"), "N: equ 1\n");
    EXPECT_FALSE(exists("p.o"));

    testing::internal::CaptureStderr();
    EXPECT_EQ(run({"--deps", "p.s", "p.s"}), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(read("p.s"), "\t.include \"defs.inc\"\n\tnop\n");

    // A failed command line never touches the named file: no source is known to check it by.
    testing::internal::CaptureStdout();
    // The option takes p.s as its argument, which leaves the command line without a source. The
    // output captured for this failure is the standard output, unlike the runs above.
    EXPECT_EQ(run({"--deps", "p.s"}), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(exists("p.s"));

    testing::internal::CaptureStderr();
    // The listing name is not given but follows from the object name, out.o giving out.lis, and an
    // output is protected like an input.
    EXPECT_EQ(run({"-o", "out.o", "--deps", "out.lis", "p.s"}), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "!E p.s(0): dependency file out.lis would overwrite out.lis\n");
    EXPECT_FALSE(exists("out.o"));
    EXPECT_FALSE(exists("out.lis"));
}

TEST_F(DepsRun, TakenOnlyWhereAnOptionMayStand) {
    write("p.s", "\tnop\n");
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // As the argument of -o it is the object name, not the option.
    ASSERT_EQ(run({"-o", "--deps", "p.s"}), 0);
    // The file really is called --deps, which shows that the word was used up by -o.
    EXPECT_TRUE(exists("--deps"));
    EXPECT_FALSE(exists("p.d"));
    // Grouped letters before it, a separate -I argument, and the last of two --deps wins.
    ASSERT_EQ(run({"-cg", "--deps", "first.d", "-I", "x", "--deps", "p.d", "p.s"}), 0);
    // The earlier name is dropped, not written as a second copy.
    EXPECT_FALSE(exists("first.d"));
    EXPECT_EQ(read("p.d"), "p.o: p.s\n");
}

TEST(FirstArgument, VersionAndHelpSucceedOnlyFirst) {
    char prog[] = "trovix", version[] = "--version", help[] = "--help", c[] = "-c";
    char* only_version[] = {prog, version, nullptr};
    testing::internal::CaptureStdout();
    EXPECT_EQ(trovix_main(2, only_version), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("trovix ") + TROVIX_VERSION + "\n");

    // After -c the word is read as grouped option letters, so the message complains about the
    // letter '-'.
    char* help_later[] = {prog, c, help, nullptr};
    testing::internal::CaptureStdout();
    EXPECT_EQ(trovix_main(3, help_later), 1);
    std::string out = testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // and the rest of the usage text may change freely.
    EXPECT_EQ(out.rfind("trovix: unrecognized option - -\nUsage: ", 0), 0u) << out;
}

}  // namespace
