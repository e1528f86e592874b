// Which files a run reads and writes: names that lead to one file, sources that are not regular
// files, and an object that is a device. Each run here once ended with status 0 and a wrong or
// missing object.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "driver/driver.hpp"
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
        reset_assembler();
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
