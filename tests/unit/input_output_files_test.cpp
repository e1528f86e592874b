// Which files a run reads and writes: names that lead to one file, sources that are not regular
// files, and an object that is a device. Each run here once ended with status 0 and a wrong or
// missing object.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "driver/asmain.hpp"
#include "util/diagnostics.hpp"
#include "util/files.hpp"
#include "util/source.hpp"
#include "library/command_line.hpp"
#include "scratch_run.hpp"

namespace {

std::vector<std::string> files_in(const scratch& s) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(s.at("")))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs with standard input read from the named file of the folder.
run_result run_with_stdin(const scratch& s, const std::string& input,
                          std::vector<std::string> args) {
    int saved = dup(0);
    int fd = open(s.at(input).c_str(), O_RDONLY);
    dup2(fd, 0);
    close(fd);
    run_result r = s.run(std::move(args), "p.o", "p.lis");
    dup2(saved, 0);
    close(saved);
    std::clearerr(stdin);
    return r;
}

}  // namespace

// Object, listing, source and dependency file are four files, by name or by identity (a hard
// link, "./" in front). A clash is refused before any file is created or truncated.
TEST(OutputFiles, OneFileUnderTwoNamesIsRefusedUntouched) {
    struct row {
        const char* what;
        std::vector<std::string> args;
        const char* link_from;   // made a hard link of link_to before the run
        const char* link_to;
        const char* err;
    };
    const std::vector<row> rows = {
        {"object named as its listing", {"-o", "p.lis", "p.s"}, nullptr, nullptr,
         "!E p.s(0): object file p.lis and listing file p.lis are the same file\n"},
        {"listing a hard link of the object", {"-o", "old.o", "p.s"}, "old.lis", "old.o",
         "!E p.s(0): object file old.o and listing file old.lis are the same file\n"},
        {"object a hard link of the source", {"-o", "old.o", "p.s"}, "old.o", "p.s",
         "!E p.s(0): output file old.o is the source file\n"},
        {"dependency file named as the object", {"--deps", "./p.o", "p.s"}, nullptr, nullptr,
         "!E p.s(0): dependency file ./p.o would overwrite p.o\n"},
        {"dependency file named as an old listing", {"-o", "old.o", "--deps", "old.lis", "p.s"},
         nullptr, nullptr, "!E p.s(0): dependency file old.lis would overwrite old.lis\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        scratch s;
        s.write("p.s", "\tnop\n");
        s.write("old.o", "old object\n");
        s.write("p.lis", "old listing\n");
        s.write("old.lis", "old listing\n");
        if (r.link_from) {
            std::filesystem::remove(s.at(r.link_from));
            std::filesystem::create_hard_link(s.at(r.link_to), s.at(r.link_from));
        }
        const std::vector<std::string> before = files_in(s);
        const std::string source = s.text("p.s"), object = s.text("old.o"),
                          listing = s.text("p.lis"), old_listing = s.text("old.lis");
        run_result got = s.run(r.args);
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.err, r.err);
        EXPECT_EQ(files_in(s), before);
        EXPECT_EQ(s.text("p.s"), source);
        EXPECT_EQ(s.text("old.o"), object);
        EXPECT_EQ(s.text("p.lis"), listing);
        EXPECT_EQ(s.text("old.lis"), old_listing);
    }
}

// Standard input that is a regular file is the source as well: an output may not name it.
TEST(OutputFiles, StandardInputFromAFileIsTheSource) {
    scratch s;
    s.write("p.s", "\tnop\n");
    run_result clash = run_with_stdin(s, "p.s", {"-o", "p.s", "-"});
    EXPECT_EQ(clash.err, "!E <stdin>(0): output file p.s is the source file\n");
    EXPECT_EQ(clash.status, 1);
    EXPECT_EQ(s.text("p.s"), "\tnop\n");

    run_result ok = run_with_stdin(s, "p.s", {"-o", "p.o", "-"});
    ASSERT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.object, "XH\nH 1 areas 0 global symbols\nM <stdin>\nA text size 1 flags 0\n"
                         "T 00 00 40\nR 00 00 00 00\n");
    EXPECT_TRUE(ok.has_listing);
}

// An object that is a device (-o /dev/null, here through a link) gives no listing name: none is
// written beside it, and a failed run leaves the device alone.
TEST(OutputFiles, ObjectThatIsADeviceHasNoListing) {
    scratch s;
    s.write("p.s", "\tnop\n");
    std::filesystem::create_symlink("/dev/null", s.at("dev.o"));
    run_result ok = s.run({"-o", "dev.o", "p.s"}, "dev.o", "dev.lis");
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_FALSE(ok.has_listing);
    EXPECT_EQ(files_in(s), (std::vector<std::string>{"dev.o", "p.s"}));

    s.write("p.s", "\tbad\n");
    run_result failed = s.run({"-o", "dev.o", "p.s"}, "dev.o", "dev.lis");
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(std::filesystem::is_symlink(s.at("dev.o")));
    EXPECT_FALSE(failed.has_listing);
}

// A source that never ends (/dev/zero) cannot be held in memory: a clear error once the room
// there is has been used, not a run that fills the machine.
TEST(SourceInput, EndlessSourceTooLargeForMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "address-space limits do not apply under the sanitizers";
#else
    scratch s;
    const std::string err_file = s.at("err.txt").string();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        struct rlimit lim;
        lim.rlim_cur = lim.rlim_max =
            static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (256 << 20);
        setrlimit(RLIMIT_AS, &lim);
        if (chdir(s.at("").c_str()) != 0 || !std::freopen(err_file.c_str(), "w", stderr)) _exit(99);
        char prog[] = "trovix", o[] = "-o", obj[] = "z.o", zero[] = "/dev/zero";
        char* argv[] = {prog, o, obj, zero, nullptr};
        int status = trovix_main(4, argv);
        std::fflush(stderr);
        _exit(status);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(s.text("err.txt"), "!E /dev/zero(0): source too large to hold in memory\n");
    EXPECT_FALSE(s.exists("z.o"));
#endif
}

namespace {

struct stat_of {
    explicit stat_of(const std::filesystem::path& p) { ok = ::lstat(p.c_str(), &st) == 0; }
    struct stat st {};
    bool ok = false;
};

}  // namespace

// An earlier output is compared with the new text as it comes: whatever it held, the run leaves
// exactly its own text; one that is the same to its end is kept (the same file, touched so that
// make takes it as newer than its source), unless the shortcuts are off.
TEST(OutputFiles, EarlierOutputsAreComparedAndKeptWhenTheSame) {
    scratch s;
    std::string source = "\t.include \"defs.inc\"\n\t.area code\n";
    for (int i = 0; i < 3000; ++i) source += "L" + std::to_string(i) + ":\tmov A, N\n";
    s.write("in.s", source);
    s.write("defs.inc", "N: equ 5\n");
    const run_result fresh = s.run({"--deps", "in.d", "in.s"});
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    const std::string deps = s.text("in.d");
    ASSERT_GT(fresh.listing.size(), 70000u);   // more than one buffer of the stream

    struct row {
        const char* what;
        std::string (*before)(const std::string& text);
    };
    const std::vector<row> rows = {
        {"the same", [](const std::string& t) { return t; }},
        {"empty", [](const std::string&) { return std::string(); }},
        {"cut short", [](const std::string& t) { return t.substr(0, t.size() - 1); }},
        {"longer", [](const std::string& t) { return t + "more\n"; }},
        {"other first byte", [](const std::string& t) { return "#" + t.substr(1); }},
        {"other last byte", [](const std::string& t) { return t.substr(0, t.size() - 1) + "#"; }},
        {"other in the middle of a later buffer",
         [](const std::string& t) { std::string c = t; c[c.size() * 3 / 4] ^= 1; return c; }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        s.write("in.o", r.before(fresh.object));
        s.write("in.lis", r.before(fresh.listing));
        s.write("in.d", r.before(deps));
        const struct timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
        for (const char* name : {"in.o", "in.lis", "in.d"})
            ASSERT_EQ(utimensat(AT_FDCWD, s.at(name).c_str(), long_ago, 0), 0);
        const stat_of object_before(s.at("in.o"));
        const run_result again = s.run({"--deps", "in.d", "in.s"});
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(again.object, fresh.object);
        EXPECT_EQ(again.listing, fresh.listing);
        EXPECT_EQ(s.text("in.d"), deps);
        for (const char* name : {"in.o", "in.lis", "in.d"})
            EXPECT_GT(stat_of(s.at(name)).st.st_mtime, long_ago[0].tv_sec) << name;
        const bool kept = object_before.st.st_ino == stat_of(s.at("in.o")).st.st_ino;
        EXPECT_EQ(kept, r.before(fresh.object) == fresh.object && !plain_passes_tests());
        EXPECT_EQ(files_in(s), (std::vector<std::string>{"defs.inc", "in.d", "in.lis", "in.o",
                                                         "in.s"}));
    }
}

// An earlier object with another name (a hard link) or behind a symbolic link is never written
// into, nor kept: the name gets a new file, and the other name's file stays as it was.
TEST(OutputFiles, LinkedEarlierOutputIsReplacedNotWritten) {
    for (const bool hard : {true, false}) {
        SCOPED_TRACE(hard ? "hard link" : "symbolic link");
        scratch s;
        s.write("in.s", "\tnop\n");
        const run_result fresh = s.run({"in.s"});
        ASSERT_EQ(fresh.status, 0) << fresh.err;
        s.write("keep.o", fresh.object);   // the same text: a kept file would be this one
        std::filesystem::remove(s.at("in.o"));
        if (hard) std::filesystem::create_hard_link(s.at("keep.o"), s.at("in.o"));
        else std::filesystem::create_symlink("keep.o", s.at("in.o"));
        const stat_of keep_before(s.at("keep.o"));
        const run_result again = s.run({"in.s"});
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(again.object, fresh.object);
        const stat_of object(s.at("in.o")), keep(s.at("keep.o"));
        EXPECT_TRUE(S_ISREG(object.st.st_mode));
        EXPECT_NE(object.st.st_ino, keep.st.st_ino);
        EXPECT_EQ(keep.st.st_mtim.tv_nsec, keep_before.st.st_mtim.tv_nsec);
        EXPECT_EQ(keep.st.st_mtime, keep_before.st.st_mtime);
    }
}
