// trovix as a library. One call of assemble is one assembly with a state of its own: calls may
// follow one another, or run at once on several threads of one process, and give the bytes the
// trovix program gives for the same options and files.
//
//     trovix::options o;
//     o.source = "main.s";
//     trovix::result r = trovix::assemble(o);          // main.o and main.lis, as trovix main.s
//
// Link with the static library libtrovix.a (CMake: find_package(trovix), target trovix::trovix).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace trovix {

// Every setting of a run: the command line's options, a field each. parse_command_line reads a
// command line into them as the trovix program does.
struct options {
    std::string source;                 // the file to assemble; "-": standard input
    std::string object;                 // -o FILE; empty: the source's name, extension ".o"
    std::string listing;                // --listing FILE; empty: beside the object, ".lis"
    bool no_listing = false;            // --no-listing
    bool case_fold = false;             // -c
    int debug_info = 0;                 // -g, counted
    bool no_dummy_text = false;         // -n
    std::vector<std::string> include_paths;   // -I DIR, in order
    // -D NAME:VALUE as written, in order, then the text defines --define makes.
    std::vector<std::string> text_defines;
    // --defsym NAME=VALUE, and --define NAME[=NUMBER] (a constant), in the order given: the
    // definition, and the option and argument as messages name them.
    struct constant {
        std::string definition;   // NAME=VALUE
        std::string option;       // "--defsym" or "--define"
        std::string argument;     // as given
    };
    std::vector<constant> constants;
    std::string deps;                   // --deps FILE: a make rule after a successful run
    std::string deps_target;            // --deps-target NAME
    bool gnu_messages = false;          // --message-format=gnu
    bool warn_range = false;            // --warn=range
    bool warn_undefined = false;        // --warn=undefined
    bool no_warn = false;               // --no-warn: no warning at all
    bool no_warn_text_data = false;     // --no-warn=text-data
    bool fatal_warnings = false;        // --fatal-warnings
    std::vector<std::string> debug_prefix_maps;   // --debug-prefix-map OLD=NEW, in order
    bool plain_passes = false;          // --plain-passes: every pass in full (a development aid)
    std::string program_name = "trovix";          // what messages call the program
};

// Reads a command line (argv[0] the program's name) into options as the trovix program does,
// response files (@file) expanded. It prints what the program prints for --help, --version and
// a command line it refuses, and returns the status the program would end with then; -1 when
// the run is to go on.
int parse_command_line(int argc, char** argv, options& out);
// As above, but prints nothing: what the program would have printed (on either stream) is
// appended to printed instead.
int parse_command_line(int argc, char** argv, options& out, std::string& printed);

// Where a run reads its files: from disk, unless a text of the same name is given here (an
// editor's unsaved buffer). Names are compared as absolute paths, made lexically normal; the
// run opens include files by the include path joined with the name written.
class sources {
public:
    // A relative name is made absolute against the current folder at the time of the call.
    void add(const std::string& name, std::string text);
    // The text given for a name, or nullptr.
    const std::string* find(const std::string& name) const;
    bool empty() const { return texts_.empty(); }

private:
    std::map<std::string, std::string> texts_;
};

// Where the outputs go: files (each written beside its name and renamed over it when the run
// has succeeded, so a name holds the old file, the new one, or nothing), or texts in the result.
enum class output_mode { files, memory };

// One message of a run.
struct diagnostic_frame {
    std::string file;
    int line = 0;
    std::string macro;   // the macro invoked on that line; empty for an include line
};
struct diagnostic {
    enum class kind { error, warning, fatal };   // fatal: the run stops there
    kind severity = kind::error;
    std::string text;                  // the message on one line
    // Where it arises: the line in the file that holds it (inside an expansion, the body line in
    // the file that defined the macro); line 0: about the whole file; no file: about the run.
    std::string file;
    int line = 0;
    std::vector<diagnostic_frame> chain;   // what led there, innermost first
    // What the program's default message form shows besides: the file and line number as the
    // run counted them, the macro heading ("Macro 'm' Line n:"), the text as formatted with
    // what ends it, and whether it goes to standard output.
    std::string counted_file;
    int counted_line = 0;
    std::string heading_macro;
    int heading_line = 0;
    std::string formatted;
    bool bare = false;                 // formatted is the whole message (no "!E file(line): ")
    bool standard_output = false;
};

// The two forms the program prints a message in: its own ("!E file(line): text") and
// --message-format=gnu ("file:line: error: text", notes for the expansions around it).
std::string render(const diagnostic& d, bool gnu, const std::string& program_name = "trovix");

struct result {
    int status = 0;                            // as the program's exit status
    std::vector<diagnostic> diagnostics;       // in order, unless a handler took them
    std::string object, listing, deps;         // with output_mode::memory, after success
    bool cancelled = false;                    // run_controls::cancel stopped it
};

// Assembles options.source. Messages go to the handler as they arise when one is given, else
// into the result. While a run with output_mode::files lasts, SIGINT, SIGTERM, SIGHUP and
// SIGQUIT remove its new files and then end the process as they would have, and SIGPIPE and
// SIGXFSZ are ignored (the write they stand for fails and is reported); the process's own
// handlers are back when the last such run ends.
result assemble(const options& o, const sources& files = {}, output_mode mode = output_mode::files,
                const std::function<void(const diagnostic&)>& handler = {});

// ---- what a run found in its sources, for tools that show it (an editor) ----

// A line of a file: file is an index into run_facts::files. Inside a macro expansion: the
// body line in the file that defined the macro, and via_file/via_line the line outside every
// expansion that led there (outside expansions, the line itself).
struct source_place {
    uint32_t file = 0;
    int line = 0;          // from 1; 0: no line (a command-line option, the run as a whole)
    uint32_t via_file = 0;
    int via_line = 0;
};

// A name the run defined or met: labels, constants, macros, text defines, areas, and the
// names it never found (externals).
struct symbol_fact {
    enum class kind { label, temporary_label, macro_label, constant, macro, define, area, external };
    kind what = kind::label;
    std::string name;
    source_place defined;                 // line 0: not defined in a source
    int last_line = 0;                    // a macro's: the line of its endm
    bool has_value = false;               // labels and constants, after the run
    uint32_t value = 0;                   // the address within its area, or the number
    std::string area;                     // empty: absolute
    bool exported = false;                // global: in the object's symbol table for the linker
    std::vector<std::string> parameters;  // a macro's
    std::vector<std::string> text;        // a macro's first body lines, or a define's text
};

// Where a name was read: a symbol in an operand, a macro invoked, a define expanded, an area
// named. `symbol` is the index of the fact in run_facts::symbols.
struct use_fact {
    std::size_t symbol = 0;
    std::string written;    // the name as the line gives it
    source_place at;
};

// What a line placed in the last pass: its location and bytes (a line inside an expansion has
// one for every time it was expanded).
struct line_fact {
    enum class branch { none, near, far, other_area };   // how an xcall or xjmp chose its form
    source_place at;
    uint32_t address = 0;
    uint32_t area = 0;          // index into run_facts::areas
    uint32_t bytes_at = 0;      // into run_facts::bytes
    uint16_t byte_count = 0;    // at most the listing's 512
    branch form = branch::none;
    int32_t distance = 0;       // of the target, for a near or far form
};

struct include_fact {
    source_place at;
    std::string written;   // the name on the line
    uint32_t path = 0;     // the file opened, into files; 0: none was
};

// A stretch opened by .section or .literal and named by the label after it.
struct stretch_fact {
    bool literal = false;
    std::string name;
    source_place begins;   // the directive's line
    int ends = 0;          // the line of its end directive in the same file; 0: none
};

struct run_facts {
    std::vector<std::string> files{""};   // absolute names; entry 0: no file
    std::vector<std::string> areas{""};
    std::vector<symbol_fact> symbols;
    std::vector<use_fact> uses;
    std::vector<line_fact> lines;
    std::vector<uint8_t> bytes;
    std::vector<include_fact> includes;
    std::vector<stretch_fact> stretches;
    bool complete = false;   // the last pass ran to the end
};

// What a caller may ask of a run besides its outputs.
struct run_controls {
    run_facts* facts = nullptr;                  // filled in the last pass when given
    // Set (by another thread) while the run lasts: the run stops at its next line, with
    // status 1 and no outputs; result::cancelled tells.
    const std::atomic<bool>* cancel = nullptr;
};

result assemble(const options& o, const sources& files, output_mode mode,
                const std::function<void(const diagnostic&)>& handler, const run_controls& controls);

}  // namespace trovix
