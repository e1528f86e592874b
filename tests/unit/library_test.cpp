// The library as a program that embeds it sees it: runs from options, with texts given in the
// place of files and the outputs kept in memory, the messages as records, runs on two threads at
// once, and the command line read into options. Only <trovix/trovix.hpp> is used; the golden
// cases' files are the inputs and their expected files the program's own results.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <trovix/trovix.hpp>

#include "plain_passes.hpp"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh empty folder, current while the object lives: a run that read or wrote a file of its
// own accord would find or leave one here.
class empty_folder {
public:
    empty_folder() {
        char tmpl[] = "/tmp/trovix-library-XXXXXX";
        dir_ = mkdtemp(tmpl);
        std::error_code gone;
        home_ = fs::current_path(gone);
        if (gone) home_ = "/";
        fs::current_path(dir_);
    }
    ~empty_folder() {
        std::error_code ignored;
        fs::current_path(home_, ignored);
        fs::remove_all(dir_, ignored);
    }
    empty_folder(const empty_folder&) = delete;
    empty_folder& operator=(const empty_folder&) = delete;
    const fs::path& path() const { return dir_; }
    bool still_empty() const { return fs::is_empty(dir_); }

private:
    fs::path dir_, home_;
};

// A command line (after the program's name) read as the program reads it, with the shortcuts
// between passes off when the suite asks, printing nothing: the status the parse gives.
int parse_quietly(std::vector<std::string> words, trovix::options& o) {
    add_plain_passes(words);
    std::string program = "trovix";
    std::vector<char*> argv{program.data()};
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::string printed;
    return trovix::parse_command_line(static_cast<int>(argv.size() - 1), argv.data(), o, printed);
}

trovix::options parsed(std::vector<std::string> words) {
    trovix::options o;
    EXPECT_EQ(parse_quietly(std::move(words), o), -1) << "the command line was refused";
    return o;
}

trovix::options for_source(const std::string& source) {
    trovix::options o;
    o.source = source;
    o.plain_passes = plain_passes_tests();
    return o;
}

// A golden case: its command line, its files as texts (named as the run, in the folder the case
// is run in, names them), and what the program left and printed.
struct golden_case {
    std::vector<std::string> words;
    trovix::sources files;
    int status = 0;
    std::string messages;
    std::string object, listing, deps;
};

golden_case load_golden(const std::string& name) {
    const fs::path dir = fs::path(TROVIX_GOLDEN_DIR) / name;
    golden_case c;
    std::istringstream args(read_file(dir / "args"));
    for (std::string w; args >> w;) c.words.push_back(w);
    if (fs::is_directory(dir / "files"))
        for (const auto& e : fs::recursive_directory_iterator(dir / "files"))
            if (e.is_regular_file())
                c.files.add(fs::relative(e.path(), dir / "files").string(), read_file(e.path()));
    const fs::path expect = dir / "expect";
    if (fs::exists(expect / "status")) c.status = std::stoi(read_file(expect / "status"));
    c.messages = read_file(expect / "stderr");
    if (fs::is_directory(expect / "out"))
        for (const auto& e : fs::directory_iterator(expect / "out")) {
            const std::string ext = e.path().extension().string();
            (ext == ".o" ? c.object : ext == ".d" ? c.deps : c.listing) = read_file(e.path());
        }
    return c;
}

std::string rendered(const std::vector<trovix::diagnostic>& ds, bool gnu) {
    std::string out;
    for (const trovix::diagnostic& d : ds) out += trovix::render(d, gnu);
    return out;
}

// The code bytes of the object's first text record ("T 00 00 50 42" gives "50 42").
std::string text_bytes(const std::string& object) {
    const std::size_t at = object.find("\nT 00 00 ");
    if (at == std::string::npos) return "";
    const std::size_t from = at + 9;
    return object.substr(from, object.find('\n', from) - from);
}

// Outputs kept in memory are the program's files, byte for byte, and its messages the same;
// nothing is read from or written to the disk. Plain runs, includes found beside the source and
// through -I, other output names, a dependency rule, warnings, both message forms, a stop at the
// twelfth error and runs that need every pass.
TEST(LibraryMemory, OutputsAndMessagesAreTheProgramsOwn) {
    const char* cases[] = {
        "include-equ",          "forward-equ-in-skipped-include", "include-again-in-last-pass",
        "macro-local-labels-replay", "xjmp-chain-of-101-settles", "g-implicit-include",
        "deps-equals-target",   "listing-named",       "no-listing",          "warn-range",
        "macro-error-prefix",   "long-line-in-include", "msg-gnu-macro-body", "twelve-errors-stop",
        "xjmp-chain-past-the-bound",
    };
    for (const char* name : cases) {
        SCOPED_TRACE(name);
        empty_folder here;   // first: the names given are taken relative to the current folder
        const golden_case c = load_golden(name);
        const trovix::options o = parsed(c.words);
        const trovix::result r = trovix::assemble(o, c.files, trovix::output_mode::memory);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(rendered(r.diagnostics, o.gnu_messages), c.messages);
        EXPECT_EQ(r.object, c.object);
        EXPECT_EQ(r.listing, c.listing);
        EXPECT_EQ(r.deps, c.deps);
        EXPECT_TRUE(here.still_empty());
    }
}

// A text given for a name is read in its place, whether the file exists or not: the main source,
// an include beside the source or through -I, a name given relative to the current folder or
// in another spelling of the same path. Names given that the run never opens change nothing.
TEST(LibrarySources, GivenTextStandsInForTheFile) {
    empty_folder disk;
    const fs::path d = disk.path();
    fs::create_directories(d / "src");
    fs::create_directories(d / "inc");
    std::ofstream(d / "src" / "main.s") << "\t.include \"defs.inc\"\n\tmov A, VAL\n";
    std::ofstream(d / "src" / "defs.inc") << "VAL: equ 1\n";
    std::ofstream(d / "src" / "board.s") << "\t.include \"board.inc\"\n\tmov A, VAL\n";
    std::ofstream(d / "inc" / "board.inc") << "VAL: equ 3\n";
    const std::string src = (d / "src").string() + "/";
    struct row {
        const char* what;
        const char* source;   // in src/
        std::vector<std::pair<std::string, std::string>> given;
        std::vector<std::string> include_paths;
        const char* bytes;
    };
    const row rows[] = {
        {"nothing given: the files", "main.s", {}, {}, "50 01"},
        {"include beside the source", "main.s", {{src + "defs.inc", "VAL: equ 2\n"}}, {}, "50 02"},
        {"named relative to the current folder", "main.s", {{"src/defs.inc", "VAL: equ 2\n"}}, {}, "50 02"},
        {"named in another spelling", "main.s", {{src + "../inc/./../src/defs.inc", "VAL: equ 2\n"}}, {},
         "50 02"},
        {"-I, nothing given", "board.s", {}, {"inc"}, "50 03"},
        {"include through -I", "board.s", {{(d / "inc" / "board.inc").string(), "VAL: equ 4\n"}}, {"inc"},
         "50 04"},
        {"include that is no file", "main.s",
         {{src + "main.s", "\t.include \"only.inc\"\n\tmov A, VAL\n"}, {src + "only.inc", "VAL: equ 5\n"}},
         {}, "50 05"},
        {"main source", "main.s", {{src + "main.s", "VAL: equ 6\n\tmov A, VAL\n"}}, {}, "50 06"},
        {"main source that is no file", "new.s", {{src + "new.s", "\tmov A, 7\n"}}, {}, "50 07"},
        {"names never opened", "main.s", {{src + "other.inc", "VAL: equ 9\n"}}, {}, "50 01"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        trovix::sources given;
        for (const auto& [name, text] : r.given) given.add(name, text);
        trovix::options o = for_source(src + r.source);
        o.include_paths = r.include_paths;
        const trovix::result got = trovix::assemble(o, given, trovix::output_mode::memory);
        EXPECT_EQ(got.status, 0) << rendered(got.diagnostics, false);
        EXPECT_EQ(text_bytes(got.object), r.bytes);
    }
    // The files on disk as they were, and nothing written beside them.
    EXPECT_EQ(read_file(d / "src" / "defs.inc"), "VAL: equ 1\n");
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(d))
        left.push_back(fs::relative(e.path(), d).string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"inc", "inc/board.inc", "src", "src/board.s", "src/defs.inc",
                                              "src/main.s"}));
}

std::string frames(const std::vector<trovix::diagnostic_frame>& chain) {
    std::string out;
    for (const trovix::diagnostic_frame& f : chain)
        out += f.file + ":" + std::to_string(f.line) + (f.macro.empty() ? "" : " " + f.macro) + "; ";
    return out;
}

// The messages of a source with include files found through -I and a macro expanded in one:
// where each arises and what led there, and each form rendered from one run is the program's
// output in that form, whichever form the run was asked for.
TEST(LibraryDiagnostics, WhereTheyAriseAndWhatLedThere) {
    empty_folder here;
    const golden_case gnu_case = load_golden("msg-gnu-paths");
    const std::string trovix_form = load_golden("msg-trovix-same-source").messages;
    using kind = trovix::diagnostic::kind;
    struct row {
        std::size_t index;
        kind severity;
        const char* text;
        const char* file;
        int line;
        const char* chain;
    };
    const row rows[] = {
        {0, kind::warning,
         "directive creating data may not be compatible with Code Compression and other advanced technologies",
         "src/prog.s", 3, ""},
        {1, kind::error, "illegal addressing mode", "src/defs.s", 2, "src/prog.s:11; "},
        // in an include file that an include file found through -I includes
        {3, kind::error, "Extraneous character 'n'", "inc/pins.s", 1, "inc/board.s:4; src/prog.s:12; "},
        // a body line of a macro expanded there: the line where the macro was defined
        {4, kind::error, "cannot locate argument 'w'", "src/prog.s", 7,
         "inc/pins.s:2 load; inc/board.s:4; src/prog.s:12; "},
        {7, kind::error, "cannot locate argument 'w'", "src/prog.s", 7, "src/prog.s:13 load; "},
        {10, kind::error, ".if/.else/.endif mismatched", "src/prog.s", 14, ""},
    };
    for (const char* form : {"--message-format=trovix", "--message-format=gnu"}) {
        SCOPED_TRACE(form);
        const trovix::options o = parsed({form, "-Iinc", "src/prog.s"});
        const trovix::result r = trovix::assemble(o, gnu_case.files, trovix::output_mode::memory);
        EXPECT_EQ(r.status, 1);
        ASSERT_EQ(r.diagnostics.size(), 11u);
        for (const row& w : rows) {
            SCOPED_TRACE(w.index);
            const trovix::diagnostic& d = r.diagnostics[w.index];
            EXPECT_EQ(d.severity, w.severity);
            EXPECT_EQ(d.text, w.text);
            EXPECT_EQ(d.file, w.file);
            EXPECT_EQ(d.line, w.line);
            EXPECT_EQ(frames(d.chain), w.chain);
        }
        EXPECT_EQ(rendered(r.diagnostics, false), trovix_form);
        EXPECT_EQ(rendered(r.diagnostics, true), gnu_case.messages);
    }

    // About the run (no file), about a whole file (line 0), and the stop at the twelfth error.
    trovix::sources one_line;
    one_line.add("p.s", "\tnop\n");
    const trovix::result bad_option =
        trovix::assemble(parsed({"--defsym", "N", "p.s"}), one_line, trovix::output_mode::memory);
    ASSERT_EQ(bad_option.diagnostics.size(), 1u);
    EXPECT_EQ(bad_option.diagnostics[0].file, "");
    EXPECT_EQ(bad_option.diagnostics[0].text, "missing value for --defsym N");
    EXPECT_EQ(trovix::render(bad_option.diagnostics[0], false), "!E (0): missing value for --defsym N\n");
    const trovix::result no_source = trovix::assemble(for_source("nosuch.s"));
    ASSERT_EQ(no_source.diagnostics.size(), 1u);
    EXPECT_EQ(no_source.diagnostics[0].file, "nosuch.s");
    EXPECT_EQ(no_source.diagnostics[0].line, 0);
    const golden_case twelve = load_golden("twelve-errors-stop");
    const trovix::result stopped =
        trovix::assemble(for_source("prog.s"), twelve.files, trovix::output_mode::memory);
    EXPECT_EQ(stopped.status, 12);
    ASSERT_FALSE(stopped.diagnostics.empty());
    EXPECT_EQ(stopped.diagnostics.back().severity, kind::fatal);
    EXPECT_TRUE(here.still_empty());
}

// With a handler, each message goes to it as it arises, in order, and none into the result.
TEST(LibraryDiagnostics, HandlerTakesThemAsTheyArise) {
    empty_folder here;
    const golden_case c = load_golden("msg-gnu-paths");
    const trovix::options o = parsed({"-Iinc", "src/prog.s"});
    const trovix::result kept = trovix::assemble(o, c.files, trovix::output_mode::memory);
    std::vector<trovix::diagnostic> taken;
    const trovix::result handled = trovix::assemble(
        o, c.files, trovix::output_mode::memory,
        [&taken](const trovix::diagnostic& d) { taken.push_back(d); });
    EXPECT_EQ(handled.status, kept.status);
    EXPECT_TRUE(handled.diagnostics.empty());
    EXPECT_EQ(rendered(taken, false), rendered(kept.diagnostics, false));
    EXPECT_EQ(rendered(taken, true), rendered(kept.diagnostics, true));
}

// What a run gives, for comparing two.
std::string summary(const trovix::result& r) {
    return "status " + std::to_string(r.status) + "\n" + rendered(r.diagnostics, true) +
           rendered(r.diagnostics, false) + "object\n" + r.object + "listing\n" + r.listing +
           "deps\n" + r.deps;
}

// Two runs at once on two threads give what each gives alone: outputs in memory, and files
// written beside their sources (each run in a folder of its own). The runs start together and
// are repeated, so that they overlap in most rounds.
TEST(LibraryThreads, TwoRunsAtOnceAsOneAfterTheOther) {
    empty_folder here;
    const golden_case paths = load_golden("msg-gnu-paths");
    const golden_case chain = load_golden("xjmp-chain-of-101-settles");
    struct job {
        trovix::options options;
        const trovix::sources* files;
    };
    const job jobs[2] = {{parsed({"--message-format=gnu", "-Iinc", "src/prog.s"}), &paths.files},
                         {parsed({"--deps", "chain.d", "chain.s"}), &chain.files}};
    std::string alone[2];
    for (int i = 0; i < 2; ++i)
        alone[i] = summary(trovix::assemble(jobs[i].options, *jobs[i].files, trovix::output_mode::memory));
    ASSERT_NE(alone[0].find("status 1"), std::string::npos);
    ASSERT_NE(alone[1].find("status 0"), std::string::npos);

    for (int round = 0; round < 20; ++round) {
        std::string together[2];
        std::latch start(2);
        std::thread threads[2];
        for (int i = 0; i < 2; ++i)
            threads[i] = std::thread([&, i] {
                start.arrive_and_wait();
                together[i] = summary(
                    trovix::assemble(jobs[i].options, *jobs[i].files, trovix::output_mode::memory));
            });
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(together[0], alone[0]) << "round " << round;
        EXPECT_EQ(together[1], alone[1]) << "round " << round;
    }

    // The same sources as files, each in its own folder, named by absolute paths.
    const trovix::result chain_alone = trovix::assemble(jobs[1].options, *jobs[1].files,
                                                        trovix::output_mode::memory);
    std::string texts[2];
    for (int i = 0; i < 2; ++i) {
        const fs::path dir = here.path() / std::to_string(i);
        fs::create_directories(dir);
        std::ofstream(dir / "chain.s") << read_file(fs::path(TROVIX_GOLDEN_DIR) /
                                                    "xjmp-chain-of-101-settles/files/chain.s");
    }
    for (int round = 0; round < 5; ++round) {
        std::latch start(2);
        std::thread threads[2];
        int status[2] = {-1, -1};
        for (int i = 0; i < 2; ++i)
            threads[i] = std::thread([&, i] {
                trovix::options o = for_source((here.path() / std::to_string(i) / "chain.s").string());
                start.arrive_and_wait();
                status[i] = trovix::assemble(o).status;
            });
        for (std::thread& t : threads) t.join();
        for (int i = 0; i < 2; ++i) {
            const fs::path dir = here.path() / std::to_string(i);
            EXPECT_EQ(status[i], 0) << "round " << round;
            EXPECT_EQ(read_file(dir / "chain.o"), chain_alone.object) << "round " << round;
            EXPECT_EQ(read_file(dir / "chain.lis"), chain_alone.listing) << "round " << round;
            fs::remove(dir / "chain.o");
            fs::remove(dir / "chain.lis");
        }
    }
}

// Every field of the options, one a line, for comparing what a command line set.
std::string fields(const trovix::options& o) {
    std::ostringstream s;
    auto list = [&s](const char* name, const std::vector<std::string>& v) {
        s << name << ":";
        for (const std::string& x : v) s << " [" << x << "]";
        s << "\n";
    };
    s << "source: " << o.source << "\nobject: " << o.object << "\nlisting: " << o.listing
      << "\nno_listing: " << o.no_listing << "\ncase_fold: " << o.case_fold
      << "\ndebug_info: " << o.debug_info << "\nno_dummy_text: " << o.no_dummy_text << "\n";
    list("include_paths", o.include_paths);
    list("text_defines", o.text_defines);
    s << "constants:";
    for (const trovix::options::constant& c : o.constants)
        s << " [" << c.definition << " | " << c.option << " | " << c.argument << "]";
    s << "\ndeps: " << o.deps << "\ndeps_target: " << o.deps_target
      << "\ngnu_messages: " << o.gnu_messages << "\nwarn_range: " << o.warn_range
      << "\nwarn_undefined: " << o.warn_undefined << "\nno_warn: " << o.no_warn
      << "\nno_warn_text_data: " << o.no_warn_text_data << "\nfatal_warnings: " << o.fatal_warnings
      << "\n";
    list("debug_prefix_maps", o.debug_prefix_maps);
    s << "plain_passes: " << o.plain_passes << "\nprogram_name: " << o.program_name << "\n";
    return s.str();
}

// The command line read into options: the field each option sets, and nothing else.
TEST(LibraryCommandLine, OptionsSetTheirFields) {
    empty_folder here;
    std::ofstream("opts.rsp") << "-g --deps=r.d\n";
    using o_t = trovix::options;
    struct row {
        std::vector<std::string> words;
        std::function<void(o_t&)> set;
    };
    const row rows[] = {
        {{"p.s"}, [](o_t&) {}},
        {{"-cgn", "-g", "p.s"}, [](o_t& o) { o.case_fold = o.no_dummy_text = true; o.debug_info = 2; }},
        {{"-Iinc", "-I", "lib/", "-o", "out/p.o", "--listing=p.lst", "p.s"},
         [](o_t& o) { o.include_paths = {"inc", "lib/"}; o.object = "out/p.o"; o.listing = "p.lst"; }},
        {{"--listing", "p.lst", "--no-listing", "p.s"}, [](o_t& o) { o.no_listing = true; }},
        {{"--no-listing", "--listing", "p.lst", "p.s"}, [](o_t& o) { o.listing = "p.lst"; }},
        {{"-DB:board.inc", "--define", "X", "--define=Y=0x10", "--define=Z=PORT1", "--defsym", "N=1<<3",
          "-D", "C:2", "p.s"},
         [](o_t& o) {
             o.text_defines = {"B:board.inc", "C:2", "Z:PORT1"};
             o.constants = {{"X=1", "--define", "X"}, {"Y=0x10", "--define", "Y=0x10"},
                            {"N=1<<3", "--defsym", "N=1<<3"}};
         }},
        {{"--deps", "p.d", "--deps-target=build/p.o", "--message-format=gnu", "p.s"},
         [](o_t& o) { o.deps = "p.d"; o.deps_target = "build/p.o"; o.gnu_messages = true; }},
        {{"--warn=all", "--no-warn=text-data,range", "--fatal-warnings", "p.s"},
         [](o_t& o) { o.warn_undefined = o.no_warn_text_data = o.fatal_warnings = true; }},
        {{"--no-warn", "--debug-prefix-map", "/src/=", "--debug-prefix-map=/b=/c", "p.s"},
         [](o_t& o) { o.no_warn = true; o.debug_prefix_maps = {"/src/=", "/b=/c"}; }},
        {{"@opts.rsp", "-c", "--", "-p.s"},
         [](o_t& o) { o.debug_info = 1; o.deps = "r.d"; o.case_fold = true; o.source = "-p.s"; }},
        {{"-"}, [](o_t& o) { o.source = "-"; }},
    };
    for (const row& r : rows) {
        std::string joined;
        for (const std::string& w : r.words) joined += w + " ";
        SCOPED_TRACE(joined);
        trovix::options want;
        want.source = "p.s";
        want.plain_passes = plain_passes_tests();
        r.set(want);
        EXPECT_EQ(fields(parsed(r.words)), fields(want));
    }
}

// A command line that ends the program before any run: the status it would end with, and what
// it prints where the program prints it (the trovix form's complaints on standard output).
TEST(LibraryCommandLine, StatusWhenNoRunFollows) {
    struct row {
        std::vector<std::string> words;
        int status;
        bool on_stdout;
        std::string begins;
    };
    const row rows[] = {
        {{"--version"}, 0, true, std::string("trovix ") + TROVIX_VERSION + "\n"},
        {{"--help"}, 0, true, "Usage: trovix "},
        {{"-q", "p.s"}, 1, true, "trovix: unrecognized option - q\n"},
        {{"a.s", "b.s"}, 1, true, "Usage: "},
        {{}, 1, true, "Usage: "},
        {{"--message-format=gnu", "--no-such", "p.s"}, 1, false,
         "trovix: error: unrecognized option '--no-such'"},
        {{"--message-format=gnu", "a.s", "b.s"}, 1, false,
         "trovix: error: unexpected argument 'b.s' after the source file 'a.s'"},
    };
    for (const row& r : rows) {
        std::string joined;
        for (const std::string& w : r.words) joined += w + " ";
        SCOPED_TRACE(joined);
        std::vector<std::string> words = r.words;
        std::string program = "trovix";
        std::vector<char*> argv{program.data()};
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        trovix::options o;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = trovix::parse_command_line(static_cast<int>(argv.size() - 1), argv.data(), o);
        std::fflush(stdout);
        std::fflush(stderr);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, r.status);
        const std::string& shown = r.on_stdout ? out : err;
        EXPECT_EQ(shown.substr(0, r.begins.size()), r.begins) << shown;
        EXPECT_EQ(r.on_stdout ? err : out, "");
    }
}

}  // namespace

namespace {

// ---- what a run found, for an editor ----

trovix::result with_facts(const trovix::options& o, const trovix::sources& files, trovix::run_facts& facts) {
    trovix::run_controls controls;
    controls.facts = &facts;
    return trovix::assemble(o, files, trovix::output_mode::memory, {}, controls);
}

// Keeping the facts changes nothing a run gives: every golden case, both ways.
TEST(LibraryFacts, KeepingThemChangesNoOutput) {
    for (const auto& e : fs::directory_iterator(TROVIX_GOLDEN_DIR)) {
        const std::string name = e.path().filename().string();
        SCOPED_TRACE(name);
        empty_folder here;
        const golden_case c = load_golden(name);
        trovix::options o;
        // Cases about refused command lines and standard input have no run to compare.
        if (parse_quietly(c.words, o) != -1 || o.source == "-") continue;
        const trovix::result plain = trovix::assemble(o, c.files, trovix::output_mode::memory);
        trovix::run_facts facts;
        const trovix::result kept = with_facts(o, c.files, facts);
        EXPECT_EQ(kept.status, plain.status);
        EXPECT_EQ(rendered(kept.diagnostics, false), rendered(plain.diagnostics, false));
        EXPECT_EQ(kept.object, plain.object);
        EXPECT_EQ(kept.listing, plain.listing);
    }
}

const trovix::symbol_fact* fact_named(const trovix::run_facts& f, const std::string& name, int line = -1) {
    for (const trovix::symbol_fact& s : f.symbols)
        if (s.name == name && (line < 0 || s.defined.line == line)) return &s;
    return nullptr;
}

// Where each name is defined and where it is read, the includes and what lines assembled to:
// across an include file, inside expansions (a macro's own labels, one record each time), for
// temporary labels of two scopes, defines, areas, constants and an external.
TEST(LibraryFacts, DefinitionsUsesAndLines) {
    empty_folder here;
    const std::string root = here.path().string();
    trovix::sources files;
    files.add("defs.inc", "LIMIT: equ 10\n\t.macro delay(n)\n\tmov A, @n\nskip:\tdec A\n\tjnz skip\n\tendm\n");
    files.add("main.s",
              "\t.include \"defs.inc\"\n"           // 1
              "\t.define COUNT LIMIT\n"             // 2
              "\t.area code\n"                      // 3
              "start::\tmov A, COUNT\n"             // 4
              ".1:\tjmp .1\n"                       // 5
              "next:\tdelay 3\n"                    // 6
              ".1:\tjmp .1\n"                       // 7
              "\tdelay 4\n"                         // 8
              "\txcall far\n"                       // 9
              "\txcall start\n"                     // 10
              "\t.area data\n"                      // 11
              "far:\tlcall away\n");                // 12
    trovix::run_facts f;
    const trovix::result r = with_facts(for_source("main.s"), files, f);
    ASSERT_EQ(r.status, 0) << rendered(r.diagnostics, true);
    EXPECT_TRUE(f.complete);
    using k = trovix::symbol_fact::kind;
    const std::string main = root + "/main.s", defs = root + "/defs.inc";

    struct expected { const char* name; k what; std::string file; int line; const char* area; uint32_t value; };
    const expected table[] = {
        {"LIMIT", k::constant, defs, 1, "", 10},  {"delay", k::macro, defs, 2, "", 0},
        {"COUNT", k::define, main, 2, "", 0},     {"code", k::area, main, 3, "", 0},
        {"start", k::label, main, 4, "code", 0},  {".1", k::temporary_label, main, 5, "code", 2},
        {".1", k::temporary_label, main, 7, "code", 9}, {"skip", k::macro_label, defs, 4, "code", 6},
        {"far", k::label, main, 12, "data", 0},   {"away", k::external, "", 0, "", 0},
    };
    for (const expected& e : table) {
        SCOPED_TRACE(e.name + std::string(" ") + std::to_string(e.line));
        const trovix::symbol_fact* s = fact_named(f, e.name, e.line);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->what, e.what);
        EXPECT_EQ(f.files[s->defined.file], e.file);
        if (s->has_value) {
            EXPECT_EQ(s->area, e.area);
            EXPECT_EQ(s->value, e.value);
        }
    }
    EXPECT_TRUE(fact_named(f, "start")->exported);
    EXPECT_EQ(fact_named(f, "delay")->parameters, std::vector<std::string>{"n"});
    EXPECT_EQ(fact_named(f, "COUNT")->text, std::vector<std::string>{"LIMIT"});
    // Two expansions: two labels of their own, at the body line, each read by its own jnz.
    int skips = 0;
    for (const trovix::symbol_fact& s : f.symbols) skips += s.name == "skip";
    EXPECT_EQ(skips, 2);

    // Each read names the record its scope found.
    auto use_at = [&](const std::string& written, int via_line) -> const trovix::symbol_fact* {
        for (const trovix::use_fact& u : f.uses)
            if (u.written == written && u.at.via_line == via_line) return &f.symbols[u.symbol];
        return nullptr;
    };
    EXPECT_EQ(use_at(".1", 5)->defined.line, 5);
    EXPECT_EQ(use_at(".1", 7)->defined.line, 7);
    EXPECT_EQ(use_at("COUNT", 4)->what, k::define);
    EXPECT_EQ(use_at("LIMIT", 4)->what, k::constant);
    EXPECT_EQ(use_at("delay", 6)->what, k::macro);
    EXPECT_NE(use_at("skip", 6), use_at("skip", 8));
    EXPECT_EQ(f.files[use_at("skip", 8)->defined.file], defs);
    EXPECT_EQ(use_at("away", 12)->what, k::external);

    ASSERT_EQ(f.includes.size(), 1u);
    EXPECT_EQ(f.includes[0].at.line, 1);
    EXPECT_EQ(f.includes[0].written, "defs.inc");
    EXPECT_EQ(f.files[f.includes[0].path], defs);

    // A line's bytes are the listing's; a body line has its bytes once per expansion, each
    // led to by its invocation.
    auto line_at = [&](const std::string& file, int line, int via) -> const trovix::line_fact* {
        for (const trovix::line_fact& l : f.lines)
            if (f.files[l.at.file] == file && l.at.line == line && l.at.via_line == via) return &l;
        return nullptr;
    };
    ASSERT_NE(line_at(main, 4, 4), nullptr);
    auto bytes = [&](const trovix::line_fact* l) {
        return std::vector<uint8_t>(f.bytes.begin() + l->bytes_at, f.bytes.begin() + l->bytes_at + l->byte_count);
    };
    EXPECT_EQ(bytes(line_at(main, 4, 4)), (std::vector<uint8_t>{0x50, 0x0A}));
    ASSERT_NE(line_at(defs, 3, 6), nullptr);
    ASSERT_NE(line_at(defs, 3, 8), nullptr);
    EXPECT_EQ(bytes(line_at(defs, 3, 8)), (std::vector<uint8_t>{0x50, 0x04}));
    EXPECT_EQ(f.areas[line_at(defs, 3, 8)->area], "code");
    EXPECT_EQ(line_at(defs, 3, 6)->address + 7, line_at(defs, 3, 8)->address);   // 5 bytes, then jmp
    EXPECT_EQ(line_at(main, 9, 9)->form, trovix::line_fact::branch::other_area);
    EXPECT_EQ(line_at(main, 9, 9)->byte_count, 3u);
    EXPECT_EQ(line_at(main, 10, 10)->form, trovix::line_fact::branch::near);
    EXPECT_EQ(line_at(main, 10, 10)->byte_count, 2u);
    EXPECT_EQ(fact_named(f, "delay")->last_line, 6);
    EXPECT_TRUE(here.still_empty());
}

// A run asked to stop ends at its next line, with no outputs.
TEST(LibraryFacts, ACancelledRunStops) {
    std::atomic<bool> cancel{true};
    empty_folder here;
    trovix::sources files;
    files.add("main.s", "\tnop\n\tnop\n");
    trovix::run_controls controls;
    controls.cancel = &cancel;
    const trovix::result r = trovix::assemble(for_source("main.s"), files, trovix::output_mode::memory, {}, controls);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.cancelled);
    EXPECT_TRUE(r.object.empty());
    cancel = false;
    const trovix::result again = trovix::assemble(for_source("main.s"), files, trovix::output_mode::memory, {}, controls);
    EXPECT_EQ(again.status, 0);
    EXPECT_FALSE(again.cancelled);
}

}  // namespace

namespace {

// Given texts include one another as files do: one that is open already is refused as a
// recursive include, as the file on disk would be (an editor's buffer that includes itself).
TEST(LibrarySources, GivenTextsIncludingThemselves) {
    empty_folder here;
    trovix::sources files;
    files.add("main.s", "\t.include \"a.inc\"\n\tnop\n");
    files.add("a.inc", "\t.include \"b.inc\"\n");
    files.add("b.inc", "\t.include \"a.inc\"\n\t.include \"main.s\"\n");
    const trovix::result r = trovix::assemble(for_source("main.s"), files, trovix::output_mode::memory);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(rendered(r.diagnostics, true),
              "b.inc:1: error: recursive include of file 'a.inc'\n"
              "b.inc:2: error: recursive include of file 'main.s'\n");
    EXPECT_TRUE(here.still_empty());
}

}  // namespace
