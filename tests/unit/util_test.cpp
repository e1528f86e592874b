// Response-file expansion (splitting, nesting, limits, "@-" deletion, refusals) and the
// internal consistency report (contact choice, report file, text and status).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "passes/passes.hpp"
#include "util/diagnostics.hpp"
#include "util/files.hpp"
#include "util/source.hpp"
#include "util/util.hpp"

namespace {

std::string scratch_dir() {
    static std::string dir = [] {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer with a
        // terminating NUL, which a vector built from the string does not have by itself. The
        // static makes one directory per test process; if it cannot be created, /tmp is used. The
        // result ends with a slash, so names can simply be appended.
        std::string pattern = testing::TempDir() + "trovix_util_XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        const char* made = mkdtemp(buf.data());
        return std::string(made ? made : "/tmp") + "/";
    }();
    return dir;
}

// Writes a file in the scratch directory and returns its path.
std::string write_file(const std::string& name, const std::string& text) {
    std::string path = scratch_dir() + name;
    // Binary mode keeps "\r\n" and other control characters as given. The stream is a temporary
    // that closes at the end of this statement, so the text is complete on disk before the path is
    // returned. An existing file of that name is replaced.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

struct expansion {
    int status = 0;                  // of the stop, 0 when the expansion returned
    std::vector<std::string> args;   // the vector returned, argv[0] included
    std::string messages;
    bool same_vector = false;        // the given vector came back unchanged
};

// The words are taken by value because argv points into them and the code under test wants
// writable char pointers. The results are copied into r.args before the words go away.
expansion expand(assembler_state& st, std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(words.size());
    expansion r;
    testing::internal::CaptureStderr();
    try {
        char** out = expand_response_files(st, &argc, argv.data());
        r.same_vector = out == argv.data();
        for (int i = 0; i < argc; ++i) r.args.emplace_back(out[i]);
        // The returned vector must end with a null pointer like a real argv, and argc does not
        // count it.
        EXPECT_EQ(out[argc], nullptr);
    } catch (const run_stop& stop) {
        r.status = stop.status;
    }
    r.messages = testing::internal::GetCapturedStderr();
    return r;
}

using args = std::vector<std::string>;

class util_test : public testing::Test {
protected:
    // The list of temporary files belongs to the process and not to st, so it is emptied after
    // each test; otherwise files recorded by one test would still be due in the next.
    void TearDown() override { remove_temporary_response_files(); }
    assembler_state st;
};

// ---- splitting one file ----

struct split_case { const char* what; const char* text; args expected; };
// Closed quotes are dropped from the argument, but an unclosed one stays in it together with the
// line feed. A backslash is an ordinary character, so it does not protect the quote that follows
// and the argument ends there.
const split_case split_cases[] = {
    {"blanks, tabs and lines", "-g  -c\t-Iinc\n\nmain.s\n", {"-g", "-c", "-Iinc", "main.s"}},
    {"quoted argument keeps blanks", "\"a b\" c\n", {"a b", "c"}},
    {"empty quotes give an empty argument", "x \"\" y\n", {"x", "", "y"}},
    {"a quote ends a word and starts a quoted one", "ab\"cd\"ef\n", {"ab", "cd", "ef"}},
    {"unclosed quote runs to the line end, line feed included", "x \"abc d\n", {"x", "\"abc d\n"}},
    {"no escape character", "\"a\\\" b\n", {"a\\", "b"}},
    {"vertical tab and form feed separate only between words", "a\v\fb c\v\n",
     {"a\v\fb", "c\v"}},
    {"CRLF lines read like LF lines", "-g\r\nmain.s\r\n", {"-g", "main.s"}},
    {"last line without line end", "-g main.s", {"-g", "main.s"}},
};

TEST_F(util_test, splits_lines_into_arguments) {
    for (const split_case& c : split_cases) {
        SCOPED_TRACE(c.what);
        std::string rsp = write_file("split.rsp", c.text);
        // The words on both sides of the response file check that its arguments are inserted
        // exactly where it was named.
        expansion r = expand(st, {"trovix", "-n", "@" + rsp, "tail"});
        ASSERT_EQ(r.status, 0) << r.messages;
        args want = {"trovix", "-n"};
        want.insert(want.end(), c.expected.begin(), c.expected.end());
        want.push_back("tail");
        EXPECT_EQ(r.args, want);
    }
}

TEST_F(util_test, line_longer_than_a_piece_splits_the_word_at_8191) {
    // The line is read in pieces of 8191 characters: the first holds the 8190 letters and "b". The
    // end of a piece ends the word, so "c" becomes an argument of its own although no blank stands
    // before it.
    std::string word(8190, 'a');
    std::string rsp = write_file("long.rsp", word + "bc\n");
    expansion r = expand(st, {"trovix", "@" + rsp});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.args, (args{"trovix", word + "b", "c"}));
}

TEST_F(util_test, command_line_without_response_files_is_passed_on_unchanged) {
    expansion r = expand(st, {"trovix", "-g", "main.s"});
    EXPECT_TRUE(r.same_vector);
    EXPECT_EQ(r.args, (args{"trovix", "-g", "main.s"}));
}

TEST_F(util_test, empty_file_leaves_its_argument_and_stops_expanding) {
    // A file holding only blanks and line ends counts as empty too. It works as a stop mark: its
    // own argument stays, and "@" + full behind it is not opened although that file has content.
    std::string empty = write_file("empty.rsp", " \t\n\n");
    std::string full = write_file("full.rsp", "-g\n");
    expansion r = expand(st, {"trovix", "@" + empty, "@" + full});
    EXPECT_TRUE(r.same_vector);
    EXPECT_EQ(r.args, (args{"trovix", "@" + empty, "@" + full}));

    // After an expansion, the later files stay as written, a separate name with them.
    r = expand(st, {"trovix", "@" + full, "@", empty, "@" + full, "x.s"});
    EXPECT_EQ(r.args, (args{"trovix", "-g", "@", empty, "@" + full, "x.s"}));
}

TEST_F(util_test, nested_and_separate_names_expand_left_to_right) {
    std::string inner = write_file("inner.rsp", "-c\n");
    // Naming inner twice is no cycle, because its first reading is finished before the second
    // begins. Its "-c" appears each time at the place where it was named.
    std::string outer = write_file("outer.rsp", "-g @" + inner + " -o\n@" + inner + "\n");
    std::string obj = write_file("obj.rsp", "out.o\n");
    // "@" and "@-" alone take the next argument as the file name; an option argument that
    // begins with "@" is expanded too.
    expansion r = expand(st, {"trovix", "@", outer, "@" + obj, "main.s"});
    ASSERT_EQ(r.status, 0) << r.messages;
    EXPECT_EQ(r.args, (args{"trovix", "-g", "-c", "-o", "-c", "out.o", "main.s"}));
}

TEST_F(util_test, argument_table_holds_512_and_stops_at_513) {
    std::string text;
    for (int i = 0; i < 512; ++i) text += "a" + std::to_string(i) + (i % 50 == 49 ? "\n" : " ");
    expansion r = expand(st, {"trovix", "@" + write_file("512.rsp", text), "end"});
    ASSERT_EQ(r.status, 0);
    // The file's 512 arguments plus argv[0] and "end" make 514, so these two words from the
    // command line do not count against the limit of the table.
    ASSERT_EQ(r.args.size(), 514u);
    EXPECT_EQ(r.args[512], "a511");
    EXPECT_EQ(r.args[513], "end");

    r = expand(st, {"trovix", "@" + write_file("513.rsp", text + "\n one_more\n")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.messages, "argument table overflow\n");
}

TEST_F(util_test, refusals_stop_with_status_1) {
    // The path is worked out before the file exists because the file has to contain it. In the
    // pair below, ping is opened first and is met again through pong, which is why the message
    // names ping.
    std::string self = scratch_dir() + "self.rsp";
    write_file("self.rsp", "-g @" + self + "\n");
    std::string ping = scratch_dir() + "ping.rsp", pong = scratch_dir() + "pong.rsp";
    write_file("ping.rsp", "@" + pong + "\n");
    write_file("pong.rsp", "x @" + ping + "\n");
    struct refusal { const char* what; args argv; std::string message; };
    const refusal cases[] = {
        {"missing file", {"trovix", "@nowhere.rsp"}, "can't open file nowhere.rsp\n"},
        {"missing temporary file", {"trovix", "@-", "nowhere.rsp"}, "can't open file nowhere.rsp\n"},
        {"lone @ at the end", {"trovix", "x.s", "@"}, "no response file named after @\n"},
        {"lone @- at the end", {"trovix", "@-"}, "no response file named after @-\n"},
        {"file naming itself", {"trovix", "@" + self}, "response file " + self + " names itself\n"},
        {"cycle through another file", {"trovix", "@" + ping},
         "response file " + ping + " names itself\n"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.what);
        expansion r = expand(st, c.argv);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.messages, c.message);
    }
}

TEST_F(util_test, nesting_is_refused_past_64_files) {
    // chain0 names chain1, ... ; the last one holds the argument.
    auto chain = [this](int length) {
        // The length is part of the file names, so the chains of 64 and 65 files do not overwrite
        // each other.
        std::string tag = "chain" + std::to_string(length) + "_";
        for (int i = 0; i < length; ++i) {
            std::string next = scratch_dir() + tag + std::to_string(i + 1);
            write_file(tag + std::to_string(i), i + 1 < length ? "@" + next + "\n" : "deep\n");
        }
        return expand(st, {"trovix", "@" + scratch_dir() + tag + "0"});
    };
    expansion r = chain(64);
    ASSERT_EQ(r.status, 0) << r.messages;
    EXPECT_EQ(r.args, (args{"trovix", "deep"}));
    // The files are numbered from 0, so the refused one, the 65th, is the one ending in "_64".
    r = chain(65);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.messages, "response file " + scratch_dir() + "chain65_64 nested more than 64 deep\n");
}

TEST_F(util_test, temporary_files_are_deleted_by_the_exit_handler) {
    // More than ten temporaries, named both ways; the plain "@" file is kept.
    std::vector<std::string> paths;
    args argv = {"trovix"};
    for (int i = 0; i < 12; ++i) {
        paths.push_back(write_file("tmp" + std::to_string(i) + ".rsp", "t" + std::to_string(i)));
        // Odd numbers use the joined form "@-name" and even ones the separate form, so both ways
        // of naming a file have to record it for deletion.
        if (i % 2) argv.push_back("@-" + paths.back());
        else { argv.push_back("@-"); argv.push_back(paths.back()); }
    }
    std::string kept = write_file("kept.rsp", "k\n");
    std::string empty_tmp = write_file("empty_tmp.rsp", "");
    argv.push_back("@" + kept);
    expansion r = expand(st, argv);
    ASSERT_EQ(r.status, 0) << r.messages;
    // argv[0], twelve temporaries with one argument each and the kept file make 14. The first
    // temporary is at index 1, so "t11" is at 12.
    ASSERT_EQ(r.args.size(), 14u);
    EXPECT_EQ(r.args[12], "t11");
    EXPECT_EQ(r.args[13], "k");
    // An empty temporary file gives nothing and is not recorded.
    r = expand(st, {"trovix", "@-" + empty_tmp});
    EXPECT_TRUE(r.same_vector);

    // A reset of the run state keeps them due: the list outlives the run memory.
    reset_assembler(st);
    // Neither the expansion nor the reset deletes anything; the files go only when the removal
    // function runs. The kept file and the empty temporary must survive even that.
    for (const std::string& p : paths) EXPECT_TRUE(exists(p));
    remove_temporary_response_files();
    for (const std::string& p : paths) EXPECT_FALSE(exists(p)) << p;
    EXPECT_TRUE(exists(kept));
    EXPECT_TRUE(exists(empty_tmp));
}

TEST_F(util_test, program_directory_is_argv0_up_to_its_last_separator) {
    struct dir_case { const char* argv0; const char* dir; };
    const dir_case cases[] = {
        {"trovix", ""}, {"./trovix", "./"}, {"/opt/tools/bin/trovix", "/opt/tools/bin/"},
        {"C:\\tools\\trovix.exe", "C:\\tools\\"}, {"a\\b/c", "a\\b/"}, {"a/b\\c", "a/b\\"},
    };
    for (const dir_case& c : cases) {
        // Called for its effect on the state only: expanding the command line also records argv[0]
        // and the directory part of it. Both kinds of slash count as separators, whichever comes
        // last, and a name without one gives an empty directory.
        expand(st, {c.argv0, "x.s"});
        EXPECT_STREQ(program_directory(st), c.dir) << c.argv0;
        EXPECT_EQ(st.program_name, c.argv0);
    }
}

// ---- internal consistency report ----

TEST_F(util_test, vrx_chooses_the_chip_maker_only_for_exactly_vx_after_the_first_comma) {
    struct vrx_case { const char* value; bool chip; };
    // Everything after the first comma is compared as a whole, ignoring letter case. "x,,vx" fails
    // because the rest is ",vx", and "x,vx," fails because of the comma at its end. A null value,
    // as for an unset variable, is accepted and chooses nothing.
    const vrx_case cases[] = {
        {nullptr, false}, {"", false},   {"vx", false},   {"a,vx", true},  {",VX", true},
        {"x,vX", true},   {"x,vx ", false}, {"x,vx,", false}, {"x,,vx", false}, {"x,vxx", false},
        {"x,v", false},   {"x,", false},
    };
    for (const vrx_case& c : cases)
        EXPECT_EQ(vrx_selects_chip_maker(c.value), c.chip) << (c.value ? c.value : "(unset)");
}

struct report_result { int status; std::string text; };

report_result report(assembler_state& st) {
    // The report ends the run by throwing, so a status still at 0 would show that the function had
    // returned.
    report_result r{0, ""};
    testing::internal::CaptureStderr();
    try {
        report_internal_error(st, "sym", "..\\debug", 158);
    } catch (const run_stop& stop) {
        r.status = stop.status;
    }
    r.text = testing::internal::GetCapturedStderr();
    return r;
}

const std::string report_head =
    "!X The compiler has failed an internal consistency check. This may be due\n"
    "  to incorrect input or an internal error. Please report the information\n"
    "  sym at ..\\debug(158) to ";

TEST_F(util_test, report_names_the_check_and_the_chosen_contact) {
    std::string dir = scratch_dir() + "bin/";
    mkdir(dir.c_str(), 0755);
    std::string report_file = dir + "ReportQuenlor.txt";
    std::remove(report_file.c_str());
    // The report file is looked for in the program's directory, so argv[0] has to be recorded
    // first. The result of the expansion itself is not needed.
    expand(st, {dir + "trovix", "x.s"});

    struct contact_case { const char* what; const char* vrx; bool has_file; std::string file;
                          std::string tail; };
    const std::string long_line(130, 'q');
    // The file counts only when the variable selects it, which is why the second row has one and
    // still expects the default contact. An existing but empty file does not fall back to the
    // built-in contact: the text then ends right after "to ". A line over 127 characters loses its
    // line end along with the rest.
    const contact_case cases[] = {
        {"default", nullptr, false, "", "\"Tollberrow\" " TROVIX_SUPPORT_EMAIL "\n"},
        {"other text", "tools,vy", true, "Ask the lab\n", "\"Tollberrow\" " TROVIX_SUPPORT_EMAIL "\n"},
        {"chip maker built in", "tools,VX", false, "", "\"Quenlor\" " TROVIX_CHIP_SUPPORT_EMAIL "\n"},
        {"report file first line", "tools,vx", true, "Ask the lab\nnot this\n", "Ask the lab\n"},
        {"report file empty", "tools,vx", true, "", ""},
        {"long line cut at 127, no line end", "tools,vx", true, long_line + "\n",
         long_line.substr(0, 127)},
    };
    for (const contact_case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.vrx) setenv("VRX", c.vrx, 1);
        else unsetenv("VRX");
        // Every case starts without a report file, so one written by an earlier row cannot decide
        // the contact of a later one.
        std::remove(report_file.c_str());
        if (c.has_file) write_file("bin/ReportQuenlor.txt", c.file);
        report_result r = report(st);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.text, report_head + c.tail);
    }
    // The environment belongs to the whole process, so the variable is cleared before other tests
    // run.
    unsetenv("VRX");
    std::remove(report_file.c_str());
}

}  // namespace
