// Debug records: the compiler's directives collected in pass 2 and written per area, and the
// -g line records of pass 1 with their updates in repeated runs.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "scratch_run.hpp"
#include "test_support.hpp"
#include "util/util.hpp"

namespace {


// Feeds debug directives, or direct calls for the -g records, to the assembler and compares the
// debug text written for the areas with an exact expected string. The directive tests go through
// run_debug, which assembles the lines in passes 0 to 2, so that labels have addresses by the time
// the records are built. The -g tests set the location counter by hand and call
// debug_implicit_line and debug_implicit_file themselves. Each test starts from a fresh
// environment and calls debug_reset before it makes records. The last test instead runs the whole
// program twice and compares the object files.
struct debug_run {
    int status = 0;         // of a stop, 0 when every line was assembled
    std::string lines;      // every area line and its debug lines, in area-index order
    std::string messages;
};

// Runs the source through passes 0 to 2 and writes what the object head would hold, without
// the symbol lines.
debug_run run_debug(assembler_state& st, unit_env& env, std::initializer_list<const char*> source) {
    // The lines stay empty after a stop: the function returns before anything is written, so a
    // caller checks the status first and then looks at the messages.
    debug_run r;
    testing::internal::CaptureStderr();
    try {
        for (int pass = 0; pass <= 2; ++pass) {
            begin_pass(st, pass);
            for (const char* line : source) {
                // Assembling a line does not count it here, so the loop keeps the line number
                // itself, before the call, as diagnostics may need it.
                ++st.line_number;
                env.assemble(line);
            }
            // The current area is switched to itself at the end of each pass, which runs the code
            // for leaving an area although the source has no further area directive.
            switch_area(st, st.dot->area);
        }
        close_symbols(st);
    } catch (const run_stop& stop) {
        // A stop leaves all the loops at once, also in pass 0 or 1. The capture of the error
        // stream is ended after the handler, so it is closed on both paths.
        r.status = stop.status;
    }
    r.messages = testing::internal::GetCapturedStderr();
    if (r.status) return r;
    std::FILE* out = st.object_file.get();
    // The area at the head of the list must have the highest index, since the count is taken from
    // it alone. With text at 0 and vars at 1 the head is vars and the count is 2.
    int areas = st.area_list ? st.area_list->index + 1 : 0;
    // The outer loop goes by index and searches the list for each one, so the output order does
    // not depend on the order of the list. An index that no area has would print nothing.
    for (int i = 0; i < areas; ++i)
        for (area_record* a = st.area_list; a; a = a->next)
            if (a->index == i) {
                std::fprintf(out, "A %s\n", a->name);
                write_area_debug(st, a);
            }
    r.lines = env.object_text();
    return r;
}

// One source and the exact text expected for it. The what text names the row in a failure, as all
// rows run in one test.
struct debug_case {
    const char* what;
    std::initializer_list<const char*> source;
    const char* lines;
};

const debug_case debug_cases[] = {
    {"file, file-level struct, function with symbols and lines",
     {"\t.dbfile demo.c", "\t.dbstruct 0 point", "\t.dbfield x I", "\t.dbfield y I", "\t.dbend",
      "\t.dbfunc e main _main fV", "_main::", "\t.dbline 3", "\t.blkb 1", "\t.dbsym l i 2 I",
      "\t.dbline 4", "\t.blkb 1", "\t.dbend", "\t.area vars", "_count:: .blkb 1",
      "\t.dbsym e count _count I"},
     "A text\ndbfile demo.c\ndbstruct point\ndbfield x I\ndbfield y I\ndbend\n"
     "dbfunc e main 0 fV\ndbsym l i 2 I\ndbline 3 0\ndbline 4 1\n"
     "A vars\ndbsym e count 0 I\n"},
    {"same file again in other letter case gives one block; an earlier one a new block",
     {"\t.dbfile a.c", "\t.dbfile A.C", "\t.dbfile b.c", "\t.dbfile a.c"},
     "A text\ndbfile a.c\ndbfile b.c\ndbfile a.c\n"},
    {"the current function survives a .dbfile of the same name",
     {"\t.dbfile a.c", "\t.dbfunc e f _f I", "\t.dbfile a.c", "\t.dbline 7"},
     "A text\ndbfile a.c\ndbfunc e f 0 I\ndbline 7 0\n"},
    {"owners missing: .dbline before .dbfunc, .dbfunc before .dbfile, l symbol, stack, field",
     {"\t.dbline 1", "\t.dbfunc e f _f I", "\t.dbsym l i 2 I", "\t.dbstack 4", "\t.dbfield q I",
      "\t.dbfile a.c", "\t.dbline 2"},
     "A text\ndbfile a.c\n"},
    {".dbend closes the struct first, then the function",
     {"\t.dbfile a.c", "\t.dbfunc s f _f fI", "\t.dbstruct 1 inner", "\t.dbfield a I", "\t.dbend",
      "\t.dbline 5", "\t.dbend", "\t.dbline 6", "\t.dbsym r reg 16 I"},
     "A text\ndbfile a.c\ndbfunc s f 0 fI\ndbstruct inner\ndbfield a I\ndbend\ndbline 5 0\n"},
    {"struct texts: no number, union, trailing comment copied, positive without function",
     {"\t.dbfile a.c", "\t.dbstruct point", "\t.dbunion 0 u ; all of it", "\t.dbfield x I // c",
      "\t.dbstruct 3 lost", "\t.dbfield y I"},
     "A text\ndbfile a.c\ndbstructpoint\ndbend\ndbunion u ; all of it\ndbfield x I // c\ndbend\n"},
    {"stack replaced, negative and non-numeric values, other kinds ignored",
     {"\t.dbfile a.c", "\t.dbfunc e f _f I", "\t.dbstack 2", "\t.dbstack 5 ; frame",
      "\t.dbsym l i -2 I", "\t.dbsym r j x I", "\t.dbsym q k 1 I", "\t.dbline -1", "\t.dbline 4x"},
     "A text\ndbfile a.c\ndbfunc e f 0 I\ndbstack 5 ; frame\ndbsym l i FFFFFFFE I\n"
     "dbsym r j 0 I\ndbline FFFFFFFF 0\ndbline 4 0\n"},
    {"addresses from the location counter; e symbol of another area under that area",
     {"\t.area vars", "_v:: .blkb 3", "_w:: .blkb 1", "\t.text", "\t.blkb 2", "\t.dbfile a.c",
      "\t.dbfunc e f _f I", "\t.blkb 1", "\t.dbline 9", "\t.dbsym e w _w I",
      "\t.dbsym s v _v I"},
     "A text\ndbfile a.c\ndbfunc e f 2 I\ndbline 9 3\nA vars\ndbsym e w 3 I\ndbsym s v 0 I\n"},
};

TEST(debug_records, directives_build_records_written_per_area) {
    for (const debug_case& c : debug_cases) {
        SCOPED_TRACE(c.what);
        // A new environment for each row keeps labels such as _f, which several rows could define,
        // and the areas of one row out of the next.
        unit_env env(0);
        assembler_state& st = env.st;
        debug_reset(st);
        debug_run r = run_debug(st, env, c.source);
        ASSERT_EQ(r.status, 0) << r.messages;
        EXPECT_EQ(r.lines, c.lines);
    }
}

TEST(debug_records, over_long_words_are_cut_and_the_rest_skipped) {
    unit_env env(0);
    assembler_state& st = env.st;
    debug_reset(st);
    // Both lengths lie above the limits the expected text shows: 128 characters are kept of a name
    // and 132 of a type.
    const std::string name(200, 'n'), type(140, 't');
    const std::string dbfunc = "\t.dbfunc e " + name + " " + name + " " + type;
    // The number after the long name must still be read as the number, which proves that the cut
    // characters are skipped and not taken for the next word. It is too big for 32 bits:
    // 12345678901234567890 is AB54A98CEB1F0AD2 in hexadecimal, and the low half EB1F0AD2 is what
    // is written.
    const std::string dbsym = "\t.dbsym l " + name + " 12345678901234567890 " + type + " extra";
    debug_run r = run_debug(st, env, {"\t.dbfile a.c", dbfunc.c_str(), dbsym.c_str()});
    ASSERT_EQ(r.status, 0) << r.messages;
    EXPECT_EQ(r.lines, "A text\ndbfile a.c\ndbfunc e " + name.substr(0, 128) + " 0 " +
                           type.substr(0, 132) + "\ndbsym l " + name.substr(0, 128) + " EB1F0AD2 " +
                           type.substr(0, 132) + "\n");
}

TEST(debug_records, e_symbol_unknown_or_without_area_is_an_internal_failure) {
    // The place is part of the printed message, so a change to that text in the assembler must be
    // repeated here.
    struct failure_case { const char* line; const char* place; };
    const failure_case cases[] = {
        {"\t.dbsym e x _nowhere I", "  sym at ..\\debug(158) to "},
        {"\t.dbsym s x _abs I", "  ap at ..\\debug(159) to "},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.line);
        unit_env env(0);
        assembler_state& st = env.st;
        debug_reset(st);
        // The equ gives _abs a value but no area, so the second row finds its symbol and fails one
        // step later than the first, which finds none.
        debug_run r = run_debug(st, env, {"_abs: equ 5", c.line});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.messages.find(std::string("the information\n") + c.place), std::string::npos)
            << r.messages;
    }
}

// ---- -g records ----

struct implicit_step { int line; uint32_t address; };

// Nothing is reset between the runs and the pass stays the same, so a repeated run shows itself
// only through the lines and addresses passed in. Just the area at the head of the list is
// written, which is enough while the test has one area.
std::string implicit_lines(unit_env& env, std::initializer_list<std::initializer_list<implicit_step>> runs) {
    assembler_state& st = env.st;
    for (const auto& steps : runs) {
        for (const implicit_step& s : steps) {
            st.dot->value = s.address;
            debug_implicit_line(st, s.line);
        }
    }
    write_area_debug(st, st.area_list);
    return env.object_text();
}

TEST(debug_records, implicit_lines_append_then_update_in_repeated_runs) {
    unit_env env(1);
    assembler_state& st = env.st;
    debug_reset(st);
    // No file record is made by hand, so the first line record has to open one under this name.
    st.file_name = "main.s";
    // First run: lines in order; the second instruction of an expansion (same line) moves the
    // line's address. Second run: addresses move; a line never seen before is not added.
    std::string text = implicit_lines(env, {
        {{2, 0}, {3, 2}, {3, 4}, {7, 6}},
        {{2, 0}, {3, 3}, {5, 5}, {7, 9}},
    });
    EXPECT_EQ(text, "dbfile main.s\ndbfunc 0 ? 0 I\ndbline 2 0\ndbline 3 3\ndbline 7 9\n");
}

TEST(debug_records, implicit_files_are_newest_first_after_explicit_ones) {
    unit_env env(1);
    assembler_state& st = env.st;
    debug_reset(st);
    st.file_name = "main.s";
    st.dot->value = 1;
    // The first line opens the record for main.s at address 1, which becomes the start of its
    // unnamed function.
    debug_implicit_line(st, 1);
    st.dot->value = 4;
    debug_implicit_file(st, "inc/defs.inc");
    debug_implicit_line(st, 1);
    // Going back to main.s opens a new block instead of continuing the old one. Its function
    // starts at 4, the location at this call, although its first line is at 6.
    debug_implicit_file(st, "main.s");
    st.dot->value = 6;
    debug_implicit_line(st, 3);
    // The explicit directive makes a record in pass 2 only, so the pass is moved on before it. It
    // is made last and still written first.
    st.pass = 2;
    env.assemble("\t.dbfile x.c");
    write_area_debug(st, st.area_list);
    EXPECT_EQ(env.object_text(),
              "dbfile x.c\n"
              "dbfile main.s\ndbfunc 0 ? 4 I\ndbline 3 6\n"
              "dbfile inc/defs.inc\ndbfunc 0 ? 4 I\ndbline 1 4\n"
              "dbfile main.s\ndbfunc 0 ? 1 I\ndbline 1 1\n");
}

TEST(debug_records, nothing_is_recorded_without_a_current_area) {
    unit_env env(1);
    assembler_state& st = env.st;
    debug_reset(st);
    // The pointer is taken before the current area is cleared, so the test can look at the area
    // that would have received a record.
    area_record* text = st.area_list;
    st.dot->area = nullptr;
    debug_implicit_file(st, "main.s");
    debug_implicit_line(st, 1);
    EXPECT_EQ(text->implicit_debug_files, nullptr);
}

TEST(debug_records, directives_outside_pass_2_make_nothing) {
    for (int pass : {0, 1, 3}) {
        unit_env env(pass);
        assembler_state& st = env.st;
        debug_reset(st);
        // The .dbsym with an unknown name would stop the run in pass 2. Here it must pass quietly,
        // so the symbol is not even looked up.
        for (const char* line : {"\t.dbfile a.c", "\t.dbfunc e f _f I", "\t.dbline 1",
                                 "\t.dbsym e x _nowhere I", "\t.dbstruct 0 s"})
            env.assemble(line);
        write_area_debug(st, st.area_list);
        EXPECT_EQ(env.object_text(), "") << "pass " << pass;
    }
}

}  // namespace

namespace {

// --debug-prefix-map OLD=NEW: the same sources built in two folders, named by absolute paths
// as CMake names them, give the same object; the longest OLD that begins a path is the one
// replaced; an option without OLD= is refused before anything is assembled.
TEST(DebugPrefixMap, SameObjectFromTwoFolders) {
    scratch one, two;
    std::string objects[2];
    int i = 0;
    for (const scratch* s : {&one, &two}) {
        s->mkdir("src/inc");
        s->write("src/p.s", "\t.include \"a.inc\"\n\tnop\n");
        s->write("src/inc/a.inc", "\tinc A\n");
        const std::string root = s->at("src").string();
        // The shorter OLD is given first on purpose: taking the first match would turn the include
        // into /src/inc/a.inc instead of /inc/a.inc.
        const run_result r = s->run({"-g", "-I", root + "/inc", "--debug-prefix-map",
                                     root + "=/src", "--debug-prefix-map", root + "/inc=/inc",
                                     "-o", "p.o", root + "/p.s"},
                                    "p.o", "p.lis");
        ASSERT_EQ(r.status, 0) << r.err;
        objects[i++] = r.object;
    }
    // The two folders have different absolute names, so one path left unmapped in either object
    // makes them differ.
    EXPECT_EQ(objects[0], objects[1]);
    EXPECT_NE(objects[0].find("dbfile /src/p.s\n"), std::string::npos) << objects[0];
    EXPECT_NE(objects[0].find("dbfile /inc/a.inc\n"), std::string::npos) << objects[0];

    // An empty OLD is refused like a missing equals sign, and both mistakes are reported in one
    // run.
    const run_result bad = one.run({"--debug-prefix-map", "nothing", "--debug-prefix-map", "=/x",
                                    "src/p.s"}, "src/p.o", "src/p.lis");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "!E (0): OLD=NEW expected in --debug-prefix-map nothing\n"
                       "!E (0): OLD=NEW expected in --debug-prefix-map =/x\n");
    EXPECT_FALSE(bad.has_object);
}

}  // namespace
