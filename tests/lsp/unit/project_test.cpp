// A document's project options: from a trovix-lsp.toml or a compile_commands.json found from the
// document's folder upward, within the workspace roots; the project's files and main files.
#include "project.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <trovix/trovix.hpp>

namespace {

namespace fs = std::filesystem;
using trovix_lsp::options_for;
using trovix_lsp::project_options;

// A fresh folder of files, removed at the end.
class tree {
public:
    // mkdtemp writes the unique name over the X's, so the template is a writable array; root_
    // copies the result before the array goes out of scope.
    tree() {
        char tmpl[] = "/tmp/trovix-project-XXXXXX";
        root_ = mkdtemp(tmpl);
    }
    // The error_code overload reports a failed removal through its argument instead of throwing,
    // and an exception leaving a destructor would end the program.
    ~tree() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    // A copy would hold the same root_, and the first of the two to be destroyed would delete the
    // folder under the other.
    tree(const tree&) = delete;
    tree& operator=(const tree&) = delete;

    // Creates missing folders of the name and replaces a file already there. The temporary stream
    // closes at the end of its statement, so the text is written out before the path is returned.
    std::string write(const std::string& name, const std::string& text) const {
        const fs::path p = root_ / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    // Works on the text of the path alone, so the file need not exist: at("../elsewhere") is
    // /tmp/elsewhere, and at("") is the root with a slash at its end.
    std::string at(const std::string& name) const { return (root_ / name).lexically_normal().string(); }

private:
    fs::path root_;
};

// Gives a braced list a type inside EXPECT_EQ; the call's parentheses also keep the preprocessor
// from splitting it at its commas.
std::vector<std::string> strings(std::initializer_list<std::string> items) { return items; }

// The errors of an assembly of the file with the options.
std::vector<std::string> errors_of(trovix::options o, const std::string& file) {
    o.source = file;
    std::vector<std::string> errors;
    // The callback takes each diagnostic whatever its severity, so an empty result means no
    // warnings either.
    trovix::assemble(o, {}, trovix::output_mode::memory,
                     [&](const trovix::diagnostic& d) { errors.push_back(d.text); });
    return errors;
}

TEST(ProjectToml, FoundFromANestedFolder) {
    tree t;
    const std::string toml = t.write("trovix-lsp.toml", R"(
include = ["inc", "../elsewhere"]
define = ["BOARD:board.inc"]
defsym = ["N=3"]
case_fold = true
no_dummy_text = true
debug = 2
warn = ["range", "undefined"]
no_warn = ["text-data"]
fatal_warnings = true
args = ["--debug-prefix-map=/a=b", "-o", "x.o", "--listing=x.lis", "--deps", "x.d"]
)");
    t.write("inc/board.inc", "LED: equ 4\n");
    // Assembles without a message only if the options work together: BOARD becomes board.inc
    // through the define, that file is found through inc, and led and n meet LED and N through
    // case folding.
    const std::string file = t.write("src/deep/a.s", "\t.include BOARD\n\t.area code\n\t.byte led + n\n");
    // The empty list means no workspace roots, so nothing limits the climb from src/deep to the
    // toml two folders up.
    const project_options p = options_for(file, {});
    EXPECT_EQ(p.origin, toml);
    EXPECT_EQ(p.problem, "");
    const trovix::options& o = p.options;
    EXPECT_EQ(o.include_paths, strings({t.at("inc"), t.at("../elsewhere")}));
    EXPECT_EQ(o.text_defines, strings({"BOARD:board.inc"}));
    ASSERT_EQ(o.constants.size(), 1u);
    EXPECT_EQ(o.constants[0].definition, "N=3");
    EXPECT_TRUE(o.case_fold);
    EXPECT_TRUE(o.no_dummy_text);
    EXPECT_EQ(o.debug_info, 2);
    EXPECT_TRUE(o.warn_range);
    EXPECT_TRUE(o.warn_undefined);
    EXPECT_TRUE(o.no_warn_text_data);
    // A list under no_warn silences just the warnings it names; the switch for all of them stays
    // off.
    EXPECT_FALSE(o.no_warn);
    EXPECT_TRUE(o.fatal_warnings);
    EXPECT_EQ(o.debug_prefix_maps, strings({"/a=b"}));
    // The output names given in args (x.o, x.lis, x.d) are dropped, while the prefix map beside
    // them is kept.
    EXPECT_EQ(o.source, "");
    EXPECT_EQ(o.object, "");
    EXPECT_EQ(o.listing, "");
    EXPECT_EQ(o.deps, "");
    // The options as a run takes them: the include file found, the names folded.
    EXPECT_EQ(errors_of(o, file), strings({}));
}

TEST(ProjectToml, FileTableAddsToListsAndReplacesValues) {
    tree t;
    t.write("trovix-lsp.toml", R"(
include = ["inc"]
case_fold = true
no_warn = true
[file."src/b.s"]
include = ["more"]
define = ["X:1"]
case_fold = false
no_warn = ["text-data"]
)");
    const project_options a = options_for(t.write("src/a.s", ""), {});
    const project_options b = options_for(t.write("src/b.s", ""), {});
    EXPECT_EQ(a.problem + b.problem, "");
    EXPECT_EQ(a.options.include_paths, strings({t.at("inc")}));
    EXPECT_TRUE(a.options.case_fold);
    EXPECT_TRUE(a.options.no_warn);
    EXPECT_TRUE(a.options.text_defines.empty());
    EXPECT_EQ(b.options.include_paths, strings({t.at("inc"), t.at("more")}));
    EXPECT_FALSE(b.options.case_fold);
    // The list ["text-data"] replaces the top-level true, so the general switch goes back to false
    // and only the named warning is off.
    EXPECT_FALSE(b.options.no_warn);
    EXPECT_TRUE(b.options.no_warn_text_data);
    EXPECT_EQ(b.options.text_defines, strings({"X:1"}));
}

// Whatever is wrong with the file is its problem, on one line, and the defaults are used.
TEST(ProjectToml, ProblemsOfTheFile) {
    struct row { const char* toml; const char* problem_has; };
    const row rows[] = {
        {"include = [\"inc\"]\ncase_fold = tru\n", "(line 2"},
        {"include = [\"inc\"\n", "(line "},
        {"include = [\"inc\"]\nincludes = [\"x\"]\n", "unknown key 'includes' (line 2)"},
        {"include = \"inc\"\n", "include: a list of strings expected (line 1)"},
        {"include = [\"inc\", 3]\n", "include: a list of strings expected (line 1)"},
        {"include = [\"inc\"]\n\ncase_fold = 1\n", "case_fold: true or false expected (line 3)"},
        {"debug = -1\n", "debug: a count from 0 to 100 expected (line 1)"},
        {"no_warn = \"all\"\n", "no_warn: true, false or a list of warnings expected (line 1)"},
        {"[file.\"a.s\"]\nfiles = [\"a.s\"]\n", "unknown key 'files' (line 2)"},
        {"include = [\"inc\"]\nwarn = [\"loud\"]\n", "trovix: unknown warning - --warn=loud"},
        {"args = [\"--bogus\"]\n", "trovix: unrecognized option - -"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.toml);
        tree t;
        const std::string toml = t.write("trovix-lsp.toml", r.toml);
        const project_options p = options_for(t.write("a.s", ""), {});
        EXPECT_EQ(p.origin, toml);
        EXPECT_NE(p.problem.find(r.problem_has), std::string::npos) << p.problem;
        // On the command line the refusal of an unknown option goes on with a usage text after a
        // newline; that part must not reach the problem.
        EXPECT_EQ(p.problem.find('\n'), std::string::npos) << p.problem;
        // Several rows hold a good include = ["inc"] before the fault, so an empty list shows that
        // nothing already read is half applied.
        EXPECT_TRUE(p.options.include_paths.empty());
        EXPECT_FALSE(p.options.case_fold);
    }
}

TEST(ProjectDatabase, CommandAndArgumentsAsTheProgramReadsThem) {
    tree t;
    // Holds -n in the folder the entries name as "directory", so "@opts.rsp" has to be looked up
    // from there and not from the test's working folder.
    t.write("build/opts.rsp", "-n\n");
    // BUILD and SRC stand for paths known only at run time and are replaced below. The first entry
    // names its file relative to its directory, the second by a full path.
    const std::string db = t.write("build/compile_commands.json", R"([
{"directory": "BUILD", "file": "../src/a.s",
 "command": "/opt/bin/trovix --message-format=gnu -I'single q' \"-Idouble \\\"q\\\"\" -Iback\\ slash -I rel -c -o obj/a.s.o ../src/a.s"},
{"directory": "BUILD", "file": "SRC/b.s",
 "arguments": ["ccache", "trovix", "@opts.rsp", "-Iinc", "--deps", "b.d", "--deps-target", "t", "--listing=b.lis", "-co", "b.o", "SRC/b.s"]}
])");
    // The folders as CMake writes them, absolute.
    std::string text;
    {
        std::ifstream in(db);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Each pass searches from the start again and the loop ends when the word is gone, so both
    // uses of BUILD and both of SRC are replaced.
    for (const auto& [word, path] : {std::pair<std::string, std::string>{"BUILD", t.at("build")}, {"SRC", t.at("src")}})
        for (std::size_t at; (at = text.find(word)) != std::string::npos;) text.replace(at, word.size(), path);
    t.write("build/compile_commands.json", text);

    const project_options a = options_for(t.write("src/a.s", ""), {});
    EXPECT_EQ(a.origin, db);
    EXPECT_EQ(a.problem, "");
    // Two layers of quoting come off: JSON turns \\\" into \", and the command's own quoting turns
    // that into a plain quote. Each folder then counts from "directory".
    EXPECT_EQ(a.options.include_paths, strings({t.at("build/single q"), t.at("build/double \"q\""),
                                                t.at("build/back slash"), t.at("build/rel")}));
    EXPECT_TRUE(a.options.case_fold);
    EXPECT_TRUE(a.options.gnu_messages);
    EXPECT_EQ(a.options.object, "");
    EXPECT_EQ(a.options.source, "");

    // The program is the second word here, after ccache, and the options behind it are still read.
    const project_options b = options_for(t.write("src/b.s", ""), {});
    EXPECT_EQ(b.problem, "");
    EXPECT_EQ(b.options.include_paths, strings({t.at("build/inc")}));
    EXPECT_TRUE(b.options.no_dummy_text);   // from the response file beside the database
    // Comes from the cluster -co: -c, then -o, which takes the next word, b.o, as its argument.
    EXPECT_TRUE(b.options.case_fold);
    EXPECT_EQ(b.options.object, "");
    EXPECT_EQ(b.options.listing, "");
    EXPECT_EQ(b.options.deps, "");
    EXPECT_EQ(b.options.deps_target, "");

    // A file the database does not list: the defaults.
    const project_options c = options_for(t.write("src/c.s", ""), {});
    EXPECT_EQ(c.origin, "");
    EXPECT_TRUE(c.options.include_paths.empty());
}

TEST(ProjectDatabase, RefusedCommandLineOrFileIsTheProblem) {
    struct row { const char* json; const char* problem_has; };
    // In the first row --message-format=gnu comes before the bad option, so the refusal has that
    // form; the second names two sources and gets the usage text; the third breaks off inside the
    // JSON.
    const row rows[] = {
        {R"([{"directory": "DIR", "file": "a.s", "command": "trovix --message-format=gnu -Iinc --bogus a.s"}])",
         "trovix: error: unrecognized option '--bogus'"},
        {R"([{"directory": "DIR", "file": "a.s", "arguments": ["trovix", "-Iinc", "a.s", "b.s"]}])", "Usage: "},
        {R"([{"directory": "DIR", "file": "a.s", )", "parse error"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.json);
        tree t;
        std::string json = r.json;
        if (const std::size_t at = json.find("DIR"); at != std::string::npos) json.replace(at, 3, t.at(""));
        const std::string db = t.write("compile_commands.json", json);
        const project_options p = options_for(t.write("a.s", ""), {});
        EXPECT_EQ(p.origin, db);
        EXPECT_NE(p.problem.find(r.problem_has), std::string::npos) << p.problem;
        // -Iinc stands before the fault in the first two rows and must not survive it.
        EXPECT_TRUE(p.options.include_paths.empty());
    }
}

// The nearest toml wins, a toml anywhere above wins over a database, and a workspace root that
// holds the file is as high as the search goes.
TEST(ProjectSearch, NearestWithinTheRoot) {
    tree t;
    const std::string top = t.write("trovix-lsp.toml", "include = [\"top\"]\n");
    const std::string sub = t.write("sub/trovix-lsp.toml", "include = [\"sub\"]\n");
    t.write("db/build/compile_commands.json",
            "[{\"directory\": \"" + t.at("db") + "\", \"file\": \"x.s\", \"command\": \"trovix -Idb x.s\"}]");
    const std::string in_sub = t.write("sub/deeper/x.s", "");
    const std::string in_db = t.write("db/x.s", "");
    const std::string in_top = t.write("y.s", "");
    EXPECT_EQ(options_for(in_sub, {}).origin, sub);
    EXPECT_EQ(options_for(in_sub, {}).options.include_paths, strings({t.at("sub/sub")}));
    EXPECT_EQ(options_for(in_top, {}).origin, top);
    // db/build holds a database nearer to db/x.s, yet the toml higher up is chosen.
    EXPECT_EQ(options_for(in_db, {}).origin, top);

    t.write("ws/z.s", "");
    // ws holds the file but no toml, and the search may not leave it, so the toml one folder up is
    // not seen.
    EXPECT_EQ(options_for(t.at("ws/z.s"), {t.at("ws")}).origin, "");
    // The first root does not hold the file and sets no limit; the second does, and the search
    // reaches as far as top.
    EXPECT_EQ(options_for(t.at("ws/z.s"), {t.at("elsewhere"), t.at("")}).origin, top);
    EXPECT_EQ(options_for(t.at("ws/z.s"), {t.at("elsewhere")}).origin, top);   // not inside it
    // Without the toml, the database in the build folder of the file's own.
    fs::remove(top);
    const project_options from_db = options_for(in_db, {t.at("")});
    EXPECT_EQ(from_db.origin, t.at("db/build/compile_commands.json"));
    // The entry's directory is db and its option is -Idb, hence db/db.
    EXPECT_EQ(from_db.options.include_paths, strings({t.at("db/db")}));
}

TEST(ProjectFiles, FromTheTomlAndTheDatabaseOfEachRoot) {
    tree t;
    t.write("trovix-lsp.toml", "files = [\"a.s\", \"sub/b.s\"]\nmain = [\"m.s\"]\n");
    const std::string dir = t.at("");
    t.write("build/compile_commands.json", "[" 
            "{\"directory\": \"" + dir + "\", \"file\": \"a.s\", \"command\": \"trovix a.s\"},"
            "{\"directory\": \"" + dir + "\", \"file\": \"c.asm\", \"command\": \"other c.asm\"},"
            "{\"directory\": \"" + dir + "\", \"file\": \"d.c\", \"command\": \"cc -c d.c\"},"
            "{\"directory\": \"" + dir + "\", \"file\": \"e.inc\", \"arguments\": [\"/usr/bin/trovix\", \"e.inc\"]}]");
    // The toml's files come first, then its main files, then the database's; a.s, in both, comes
    // once. c.asm is kept though its program is other, e.inc is kept with trovix as its program,
    // and d.c, built by cc, is left out.
    EXPECT_EQ(trovix_lsp::project_files({dir}),
              strings({t.at("a.s"), t.at("sub/b.s"), t.at("m.s"), t.at("c.asm"), t.at("e.inc")}));
    EXPECT_TRUE(trovix_lsp::project_files({}).empty());
}

TEST(ProjectMains, TheMainFilesThatIncludeTheFile) {
    tree t;
    t.write("trovix-lsp.toml", R"(
include = ["inc"]
main = ["m1.s", "m2.s"]
[file."inc/other.inc"]
main = ["m2.s"]
)");
    // Names defs.inc without its folder, so it is found through the toml's include path inc.
    t.write("m1.s", "\t.include \"defs.inc\"\n\t.area code\n\tnop\n");
    t.write("m2.s", "\t.area code\n\tnop\n");
    const std::string defs = t.write("inc/defs.inc", "N: equ 1\n");
    const std::string other = t.write("inc/other.inc", "M: equ 2\n");
    EXPECT_EQ(trovix_lsp::mains_for(defs, {}), strings({t.at("m1.s")}));
    // m2.s does not include other.inc: the file's own table names the main file, and that is taken
    // without such an include.
    EXPECT_EQ(trovix_lsp::mains_for(other, {}), strings({t.at("m2.s")}));
    EXPECT_TRUE(trovix_lsp::mains_for(t.at("m1.s"), {}).empty());
    tree none;
    EXPECT_TRUE(trovix_lsp::mains_for(none.write("x.inc", ""), {}).empty());
}

}  // namespace
