// The driver: start-up (--help, --version, --deps, options, file names, the three files,
// built-in names), the pass loop with its per-pass reset and per-line loop, and the exit status.
// A failed run leaves no output file behind, so a build tool never takes a half-written object
// for up to date.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "driver.hpp"
#include "../expr/expr.hpp"
#include "../output/output.hpp"
#include "../passes/passes.hpp"
#include "../statements/statements.hpp"
#include "../symbols/symbols.hpp"
#include "../target/target.hpp"
#include "../util/util.hpp"


namespace {

// Repeated runs of pass 1 are bounded, so that xcall/xjmp sizes that keep changing are
// reported, not looped on; the bound grows with the source, so that sizes that settle always
// do. While forms only turn long, every run that changes the count turns one more long: a run
// of pass 1 is repeated at most once for every xcall/xjmp it met (a chain of n, each turning
// long only after the next one has, runs n + 1 times). A source whose macros do much work is
// also bounded by that work: all repetitions together may take what pass 0's expansions took
// times the repetitions, up to 2 Mi statements of work or 4096 for every line of the source,
// so that a few lines expanding to many xcall/xjmp stop in a fraction of a second when they
// do not settle.
constexpr long REPEAT_WORK_LIMIT = 1L << 21;
constexpr long REPEAT_WORK_PER_SOURCE_LINE = 4096;

// What the pass loop knows of the xcall/xjmp of the runs of pass 1: the form each took in the
// run before, by its place in the run, and where the one whose form changed last in this run
// stands, for the message at the bound. A replayed run reads no line: pass 0, whose record it
// replays, noted where each stood.
struct xbranch_site {
    int line;
    uint32_t file;   // in site_files
};
struct xbranch_history {
    std::vector<uint8_t> long_forms;   // 1: long in the run before
    std::vector<xbranch_site> sites;   // of pass 0, while it records for the replayed runs
    std::vector<std::string> site_files;
    uint32_t met = 0;                  // xcall/xjmp met in this run
    bool reading_source = true;        // the run reads its lines (not replayed)
    long changed = -1;                 // place of the last one whose form changed
    bool changed_call = false;         // it is an xcall
    int changed_line = 0;
    char changed_file[FILE_NAME_MAX + 1] = {};
};

// ---- option scanner ----
struct option_scanner {
    int index = 1;          // next argument to examine
    int pos = 1;            // position inside the current argument
    const char* arg = nullptr;
    int letter = 0;
    bool messages = true;
};

// What the long options ask of the outputs.
struct listing_request {
    bool none = false;    // --no-listing
    std::string name;     // --listing FILE; empty: beside the object
};

}  // namespace

// What the driver keeps of one run besides the run's record: the command line as scanned, the
// outputs as start-up found them, and the pass loop's view of the xcall/xjmp.
struct asmain_state {
    xbranch_history xbranches;
    option_scanner opt;
    // The arguments without --plain-passes, and those the option scanner sees (the long
    // options taken out).
    std::vector<char*> unplain_args, scanned_args;
    listing_request listing_option;
    // What the command line's words ask for, as they are read.
    trovix::options parsed;
    // What the object and listing names led to at start-up, before anything was written: an
    // include file that is one of them is refused (it would be replaced), and spared.
    struct { file_identity object, listing; } output_identities;
    std::string name_buffer;   // the shared result of replace_extension
    // A line with no statement is listed as the line before it left the listing form, also
    // the first line of a pass: a replayed run leaves it as the run it replays did.
    int form_after_lines = LIST_NONE;
    // Both outputs are written a line at a time in pass 3; large blocks keep that cheap.
    char object_buffer[1 << 16], listing_buffer[1 << 16];
};

namespace {

asmain_state& A(assembler_state& st) { return unit_state(st.asmain); }

const char usage_text[] =
    "Usage: [-c] [-g] [-Idir] [-Dname:value] [-o ofile] [@file] file\n"
    "  c    enable alphabetic case-insensitivity\n"
    "  D    text define\n"
    "  g    ???\n"
    "  I    search <path> for include file\n"
    "  n    do not insert dummy .text area at the beginning\n"
    "  o    name output file <ofile>\n";

// --help: every option on a line of its own. The usage text above is what a wrong command line
// gets, as scripts have always read it.
const char help_text[] =
    "Usage: trovix [options] [@file] file\n"
    "Assembles one Tavik source file into a relocatable object file and a listing.\n"
    "Options (all before the source file; \"-\" as the file is standard input):\n"
    "  -c                    names (symbols, defines) match without regard to case\n"
    "  -D name:value         text define: name stands for the text value\n"
    "  -g                    debug records: source file and line of each instruction\n"
    "  -I dir                search dir for include files (at most 10)\n"
    "  -n                    no implicit area named text\n"
    "  -o ofile              object file name (default: the source name with .o)\n"
    "  --listing file        listing file name (default: the object name with .lis)\n"
    "  --no-listing          write no listing\n"
    "  --defsym name=value   \"name: equ value\" before line 1 (value: numbers only)\n"
    "  --define name[=value] as a C compiler: a number (bare: 1) as --defsym, else -Dname:value\n"
    "  --deps file           write make dependencies to file after a successful run\n"
    "  --deps-target name    target of the --deps rule (default: the object name)\n"
    "  --message-format form messages as gnu (file:line: error: text) or trovix (default)\n"
    "  --warn list           optional warnings: range, undefined, all (comma-separated)\n"
    "  --no-warn             print no warning\n"
    "  --no-warn=list        not these warnings: text-data, range, undefined, all\n"
    "  --fatal-warnings      a warning counts as an error\n"
    "  --debug-prefix-map old=new  debug file records name paths beginning old with new\n"
    "  @file                 more arguments from file (@-file: deleted at exit)\n"
    "  --                    end of the options\n"
    "  --help                print this text (first argument only)\n"
    "  --version             print the version (first argument only)\n"
    "  --plain-passes        no pass shortcuts (for tests; first argument only)\n"
    "The manual page tells more: man trovix\n";

#ifndef TROVIX_VERSION
#error "TROVIX_VERSION comes from the project version in CMakeLists.txt"
#endif

// The option letters; a letter followed by ':' takes an argument.
constexpr char option_letters[] = "l:ncI:D:go:";

[[noreturn]] void usage(assembler_state& st) {
    std::fputs(usage_text, usage_stream(st));
    stop_run(1);
}

// The gnu form names the whole option: the word when it is a long one, else the letter, and
// the group of letters it stands in.
void unrecognized_option(assembler_state& st, const char* word, int pos) {
    if (word[1] == '-' || (pos == 1 && word[2] == 0))
        program_message(st, "error", "unrecognized option '%s'", word);
    else
        program_message(st, "error", "unrecognized option '-%c' in '%s'", word[pos], word);
}

int next_option(assembler_state& st, int argc, char** argv, const char* optstring) {
    if (A(st).opt.pos == 1) {
        if (A(st).opt.index >= argc || argv[A(st).opt.index][0] != '-' || argv[A(st).opt.index][1] == 0) return -1;
        if (std::strcmp(argv[A(st).opt.index], "--") == 0) {
            A(st).opt.index++;
            return -1;
        }
    }
    const char* current = argv[A(st).opt.index];
    A(st).opt.letter = static_cast<unsigned char>(current[A(st).opt.pos]);
    const char* entry = A(st).opt.letter == ':' ? nullptr : std::strchr(optstring, A(st).opt.letter);
    if (!entry) {
        if (A(st).opt.messages && st.gnu_messages) unrecognized_option(st, current, A(st).opt.pos);
        else if (A(st).opt.messages)
            std::printf("%s: %s - %c\n", argv[0], "unrecognized option", A(st).opt.letter);
        if (current[++A(st).opt.pos] == 0) {
            A(st).opt.index++;
            A(st).opt.pos = 1;
        }
        return '?';
    }
    if (entry[1] == ':') {
        if (current[A(st).opt.pos + 1] != 0) {
            A(st).opt.arg = current + A(st).opt.pos + 1;
            A(st).opt.index++;
        } else if (A(st).opt.index + 1 >= argc) {
            if (A(st).opt.messages && st.gnu_messages)
                program_message(st, "error", "option '-%c' requires an argument", A(st).opt.letter);
            else if (A(st).opt.messages)
                std::printf("%s: %s - %c\n", argv[0], "option requires an argument", A(st).opt.letter);
            A(st).opt.pos = 1;
            A(st).opt.index++;
            return '?';
        } else {
            A(st).opt.arg = argv[A(st).opt.index + 1];
            A(st).opt.index += 2;
        }
        A(st).opt.pos = 1;
        return A(st).opt.letter;
    }
    if (current[++A(st).opt.pos] == 0) {
        A(st).opt.pos = 1;
        A(st).opt.index++;
    }
    A(st).opt.arg = nullptr;
    return A(st).opt.letter;
}


// A failed run leaves neither its new files nor the outputs of an earlier run, which make would
// take as up to date; devices, pipes and spared inputs stay.
void remove_outputs(assembler_state& st) {
    st.object_file.reset();
    st.listing_file.reset();
    output_discard(st.object_output, true);
    output_discard(st.listing_output, true);
}

// Source, object, listing and dependency file are four files: an output that is another of
// them would destroy it when opened for writing, or be written over by it. Checked before any
// output is created or truncated.
void refuse_shared_files(assembler_state& st, const file_identity& object, const file_identity& listing) {
    const char* source = st.source_name.c_str();
    const bool listed = !st.listing_name.empty();
    for (const file_identity* output : {&object, &listing}) {
        if (same_file(*output, st.source_identity)) {
            asm_error_at(st, source, 0, "output file %s is the source file",
                         (output == &object ? st.object_name : st.listing_name).c_str());
            stop_run(1);
        }
    }
    if (listed && same_file(object, listing)) {
        asm_error_at(st, source, 0, "object file %s and listing file %s are the same file",
                     st.object_name.c_str(), st.listing_name.c_str());
        stop_run(1);
    }
    deps_check_name(st, object, listing);
}

void check_name_length(assembler_state& st, const std::string& name) {
    if (name.size() > static_cast<size_t>(FILE_NAME_MAX)) {
        asm_error_at(st, st.source_name.c_str(), 0,
                     "output file name longer than %d characters", FILE_NAME_MAX);
        stop_run(1);
    }
}

// -D options act after the whole command line is scanned, in their order, so that their
// names are hashed with the final -c setting.
void apply_defines(assembler_state& st, const std::vector<std::string>& defines) {
    for (const std::string& arg : defines) {
        size_t colon = arg.find(':');
        if (colon == std::string::npos) {
            asm_error_at(st, "", 0, "missing value for -D%s", arg.c_str());
            continue;
        }
        std::string text = arg;
        text[colon] = ' ';
        st.cursor = text.c_str();
        try {
            define_statement(st);
        } catch (const statement_abort&) {
            asm_error_at(st, "", 0, "cannot define -D%s", arg.c_str());
        }
    }
    st.cursor = "";
}

// --plain-passes, a development option, only as the very first argument: every shortcut off,
// so that the run is the plain sequence of passes the shortcuts are compared with. It is taken
// out before anything else reads the command line.

char** take_plain_passes(assembler_state& st, int* argc, char** argv) {
    if (*argc < 2 || std::strcmp(argv[1], "--plain-passes") != 0) return argv;
    shortcuts_turn_off(st);
    A(st).unplain_args.assign(argv, argv + *argc);
    A(st).unplain_args.erase(A(st).unplain_args.begin() + 1);
    A(st).unplain_args.push_back(nullptr);
    --*argc;
    return A(st).unplain_args.data();
}

// --help and --version stand alone: only as the first argument, before any option is read.
void take_first_argument_requests(int argc, char** argv) {
    if (argc < 2) return;
    if (std::strcmp(argv[1], "--help") == 0) {
        std::fputs(help_text, stdout);
        stop_run(0);
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("trovix %s\n", TROVIX_VERSION);
        stop_run(0);
    }
}


void take_listing(assembler_state& st, const char* file) {
    A(st).listing_option.none = false;
    A(st).listing_option.name = file;
}
void take_no_listing(assembler_state& st, const char*) {
    A(st).listing_option.none = true;
    A(st).listing_option.name.clear();
}

// --define NAME[=VALUE], a definition as a C compiler takes one (CMake's compile definitions):
// a bare name is the constant 1 and a value that is one number (in any radix a source may
// write, with an optional '-') a constant, as --defsym gives them; any other value is a text
// define, as -DNAME:VALUE (a name a value stands for, an include file's name).

// Whether [p, end) is one or more of the digits.
bool only_digits(const char* p, const char* end, const char* digits) {
    if (p == end) return false;
    for (; p != end; ++p)
        if (!std::strchr(digits, *p)) return false;
    return true;
}

bool is_number_text(const char* v) {
    static const char hex[] = "0123456789abcdefABCDEF";
    if (*v == '-') ++v;
    const char* end = v + std::strlen(v);
    if (v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) return only_digits(v + 2, end, hex);
    if (v[0] == '0' && (v[1] == 'b' || v[1] == 'B')) return only_digits(v + 2, end, "01");
    if (v[0] == '$') return only_digits(v + 1, end, hex);
    if (v[0] == '%') return only_digits(v + 1, end, "01");
    if (end - v > 1 && (end[-1] == 'h' || end[-1] == 'H') && v[0] >= '0' && v[0] <= '9')
        return only_digits(v, end - 1, hex);
    return only_digits(v, end, "0123456789");
}

void take_define(assembler_state& st, const char* definition) {
    const char* equals = std::strchr(definition, '=');
    const std::string name = equals ? std::string(definition, equals) : std::string(definition);
    std::vector<trovix::options::constant>& constants = A(st).parsed.constants;
    if (!equals) constants.push_back({name + "=1", "--define", definition});
    else if (is_number_text(equals + 1)) constants.push_back({definition, "--define", definition});
    else A(st).parsed.text_defines.push_back(name + ":" + (equals + 1));
}

void take_deps(assembler_state& st, const char* file) { A(st).parsed.deps = file; }
void take_deps_target(assembler_state& st, const char* name) { A(st).parsed.deps_target = name; }
void take_defsym(assembler_state& st, const char* definition) {
    A(st).parsed.constants.push_back({definition, "--defsym", definition});
}
void take_prefix_map_option(assembler_state& st, const char* map) {
    A(st).parsed.debug_prefix_maps.emplace_back(map);
}

void take_debug_prefix_map(assembler_state& st, const char* map) {
    const char* equals = std::strchr(map, '=');
    if (!equals || equals == map) st.bad_prefix_maps.emplace_back(map);
    else st.debug_prefix_maps.emplace_back(std::string(map, equals), equals + 1);
}

// Reported as the --defsym options are, every bad one, before anything is assembled.
void check_prefix_maps(assembler_state& st) {
    for (const std::string& bad : st.bad_prefix_maps)
        asm_error_at(st, "", 0, "OLD=NEW expected in --debug-prefix-map %s", bad.c_str());
    if (!st.bad_prefix_maps.empty()) stop_run(1);
}

// The long options besides --help, --version and --plain-passes. One that takes an argument
// has it in the next word, or after '=' in the same word (--deps=FILE). A later one replaces
// an earlier one of the same name; every --defsym counts, in order.
//                       name           argument  what it asks for
struct long_option_row { const char* name; bool takes_arg; void (*take)(assembler_state& st, const char* arg); };
constexpr long_option_row long_option_rows[] = {
    {"--deps",        true,  take_deps},
    {"--deps-target", true,  take_deps_target},
    {"--listing",     true,  take_listing},
    {"--no-listing",  false, take_no_listing},
    {"--defsym",      true,  take_defsym},
    {"--message-format", true, take_message_format},
    {"--warn",        true,  take_warnings},
    {"--no-warn",     false, take_no_warn},
    {"--no-warn",     true,  take_no_warn_list},   // only as --no-warn=LIST
    {"--fatal-warnings", false, take_fatal_warnings},
    {"--debug-prefix-map", true, take_prefix_map_option},
    {"--define",      true,  take_define},
};

[[noreturn]] void missing_argument(assembler_state& st, const char* program, const char* option) {
    if (st.gnu_messages) program_message(st, "error", "option '%s' requires an argument", option);
    else std::printf("%s: %s - %s\n", program, "option requires an argument", option);
    usage(st);
}


// The long options may stand wherever an option may: among the arguments before the file
// name, not as the argument of an option letter (-o --deps names an object file "--deps"),
// not after "--". They are taken out, so the option scanner and the file-argument count
// never see them; any other word beginning with "--" is left to the scanner, which refuses it.
char** take_long_options(assembler_state& st, int* argc, char** argv) {
    A(st).scanned_args.assign(argv, argv + *argc);
    size_t i = 1;
    while (i < A(st).scanned_args.size()) {
        const char* a = A(st).scanned_args[i];
        if (a[0] != '-' || a[1] == 0 || std::strcmp(a, "--") == 0) break;
        const long_option_row* row = nullptr;
        const char* attached = nullptr;   // the argument after '='
        for (const long_option_row& r : long_option_rows) {
            const size_t n = std::strlen(r.name);
            if (std::strncmp(a, r.name, n) != 0) continue;
            if (a[n] == 0 || (r.takes_arg && a[n] == '=')) {
                row = &r;
                if (a[n] == '=') attached = a + n + 1;
                break;
            }
        }
        if (row) {
            size_t words = 1;
            if (attached) {
                if (*attached == 0) missing_argument(st, argv[0], row->name);
                row->take(st, attached);
            } else if (row->takes_arg) {
                if (i + 1 >= A(st).scanned_args.size()) missing_argument(st, argv[0], row->name);
                row->take(st, A(st).scanned_args[i + 1]);
                words = 2;
            } else {
                row->take(st, nullptr);
            }
            A(st).scanned_args.erase(A(st).scanned_args.begin() + static_cast<std::ptrdiff_t>(i),
                               A(st).scanned_args.begin() + static_cast<std::ptrdiff_t>(i + words));
            continue;
        }
        // As the scanner reads it: a letter that takes an argument ends the word, and takes
        // the next word when nothing follows it.
        for (const char* p = a + 1; *p; ++p) {
            const char* entry = *p == ':' ? nullptr : std::strchr(option_letters, *p);
            if (entry && entry[1] == ':') {
                if (p[1] == 0) ++i;
                break;
            }
        }
        ++i;
    }
    *argc = static_cast<int>(A(st).scanned_args.size());
    A(st).scanned_args.push_back(nullptr);
    return A(st).scanned_args.data();
}

[[noreturn]] void refuse_include_paths(assembler_state& st) {
    if (st.gnu_messages) {
        program_message(st, "error", "too many include paths (-I): at most %d", MAX_INCLUDE_PATHS);
    } else {
        char text[64];
        std::snprintf(text, sizeof text, "Too many include paths. Maximun %d.\n", MAX_INCLUDE_PATHS);
        program_notice(st, trovix::diagnostic::kind::error, "too many include paths", text);
    }
    stop_run(1);
}

// The command line read as the program reads it, into A(st).parsed: every complaint printed
// and the run stopped (run_stop) where the program stops.
void read_command_line(assembler_state& st, int argc, char** argv) {
    trovix::options& parsed = A(st).parsed;
    st.program_name = argc > 0 && argv[0] ? argv[0] : "trovix";
    parsed.program_name = st.program_name;

    argv = take_plain_passes(st, &argc, argv);
    parsed.plain_passes = !st.shortcuts_enabled;
    prescan_message_format(st, argc, argv);
    argv = expand_response_files(st, &argc, argv);
    take_first_argument_requests(argc, argv);
    st.gnu_messages = false;   // the options as read decide
    argv = take_long_options(st, &argc, argv);
    if (!st.bad_message_option.empty()) {
        complain_message_option(st, st.bad_message_option.c_str());
        usage(st);
    }

    std::vector<std::string> defines;
    int c;
    while ((c = next_option(st, argc, argv, option_letters)) != -1) {
        switch (c) {
        case 'c': st.case_fold = true; break;
        case 'D': defines.emplace_back(A(st).opt.arg); break;
        case 'g': st.debug_info++; break;
        case 'I': {
            if (static_cast<int>(st.include_paths.size()) >= MAX_INCLUDE_PATHS) refuse_include_paths(st);
            st.include_paths.push_back(A(st).opt.arg);
            break;
        }
        case 'n': st.no_dummy_text = true; break;
        case 'o': st.object_name = A(st).opt.arg; break;
        case 'l':   // accepted by the scanner only to be refused
            if (st.gnu_messages) program_message(st, "error", "unrecognized option '-l'");
            usage(st);
        default: usage(st);   // '?'
        }
    }
    defines.insert(defines.end(), parsed.text_defines.begin(), parsed.text_defines.end());
    parsed.text_defines = std::move(defines);
    if (A(st).opt.index + 1 != argc) {
        // The -D options have acted before the command line is refused: their complaints come
        // first, as the run would give them.
        apply_defines(st, parsed.text_defines);
        if (st.gnu_messages && A(st).opt.index >= argc)
            program_message(st, "error", "no source file given");
        else if (st.gnu_messages)
            program_message(st, "error", "unexpected argument '%s' after the source file '%s' "
                            "(options go before it)", argv[A(st).opt.index + 1], argv[A(st).opt.index]);
        usage(st);
    }
    parsed.source = argv[A(st).opt.index];
    parsed.case_fold = st.case_fold;
    parsed.debug_info = st.debug_info;
    parsed.no_dummy_text = st.no_dummy_text;
    parsed.include_paths = st.include_paths;
    parsed.object = st.object_name;
    parsed.listing = A(st).listing_option.name;
    parsed.no_listing = A(st).listing_option.none;
    parsed.gnu_messages = st.gnu_messages;
    parsed.warn_range = st.warn_range;
    parsed.warn_undefined = st.warn_undefined;
    parsed.no_warn = st.no_warn;
    parsed.no_warn_text_data = st.no_warn_text_data;
    parsed.fatal_warnings = st.fatal_warnings;
    parsed.program_name = st.program_name;
}

// The options into the run's record, as reading them from a command line would have set it.
void apply_options(assembler_state& st, const trovix::options& o) {
    st.program_name = o.program_name;
    set_program_directory(st, o.program_name.c_str());
    if (o.plain_passes) shortcuts_turn_off(st);
    st.gnu_messages = o.gnu_messages;
    st.warn_range = o.warn_range;
    st.warn_undefined = o.warn_undefined;
    st.no_warn = o.no_warn;
    st.no_warn_text_data = o.no_warn_text_data;
    st.fatal_warnings = o.fatal_warnings;
    st.case_fold = o.case_fold;
    st.debug_info = o.debug_info;
    st.no_dummy_text = o.no_dummy_text;
    if (o.include_paths.size() > static_cast<std::size_t>(MAX_INCLUDE_PATHS)) refuse_include_paths(st);
    for (std::string dir : o.include_paths) {
        if (dir.empty() || (dir.back() != '/' && dir.back() != '\\')) dir += '/';
        st.include_paths.push_back(std::move(dir));
    }
    st.object_name = o.object;
    A(st).listing_option.name = o.listing;
    A(st).listing_option.none = o.no_listing && o.listing.empty();
    if (!o.deps.empty()) deps_request(st, o.deps.c_str());
    if (!o.deps_target.empty()) deps_request_target(st, o.deps_target.c_str());
    for (const trovix::options::constant& c : o.constants)
        defsym_request_as(st, c.definition.c_str(), c.option.c_str(), c.argument.c_str());
    for (const std::string& map : o.debug_prefix_maps) take_debug_prefix_map(st, map.c_str());
}

// The run from its options: the files named and opened, the outputs made, the built-in names.
void start_up(assembler_state& st, const trovix::options& o) {
    apply_options(st, o);
    apply_defines(st, o.text_defines);
    const char* source_argument = o.source.c_str();

    // "-" is standard input; it has no name to derive the object's from.
    st.source_is_stdin = std::strcmp(source_argument, "-") == 0;
    st.source_name = st.source_is_stdin ? STDIN_SOURCE_NAME : source_argument;
    st.file_name = st.source_name.c_str();
    if (st.source_is_stdin && st.object_name.empty()) {
        asm_error_at(st, st.file_name, 0,
                     "a source read from standard input needs an object file name (-o)");
        stop_run(1);
    }
    if (!st.source_is_stdin) add_source_directory(st, st.source_name.c_str());

    open_source(st);

    if (st.object_name.empty())
        st.object_name = replace_extension(st, st.source_name.c_str(), ".o");
    // An object that is a device or a pipe (-o /dev/null) gives no name for a listing beside
    // it: none is written.
    // Outputs kept in memory stand for no file.
    const file_identity object =
        st.memory_outputs ? file_identity{} : identify_file(st.object_name.c_str());
    if (!A(st).listing_option.name.empty())
        st.listing_name = A(st).listing_option.name;
    else if (!A(st).listing_option.none && (!object.exists || object.regular))
        st.listing_name = replace_extension(st, st.object_name.c_str(), ".lis");
    check_name_length(st, st.object_name);
    check_name_length(st, st.listing_name);
    A(st).output_identities.object = object;
    if (!st.listing_name.empty() && !st.memory_outputs)
        A(st).output_identities.listing = identify_file(st.listing_name.c_str());
    refuse_shared_files(st, A(st).output_identities.object, A(st).output_identities.listing);

    // The new files are made now, so that an output that cannot be made stops the run before
    // any pass; nothing is written to them before the last pass.
    st.object_file.reset(
        st.memory_outputs ? output_open_memory(st.object_output, st.object_name.c_str())
                          : output_open(st.object_output, st.object_name.c_str(),
                                        A(st).output_identities.object, st.shortcuts_enabled));
    if (!st.object_file) {
        asm_error_at(st, st.source_name.c_str(), 0, "cannot create output file %s\n",
                     st.object_name.c_str());
        stop_run(1);
    }
    // Both outputs are written a line at a time in pass 3; large blocks keep that cheap.
    // (A stream into memory keeps its own buffer.)
    if (!st.memory_outputs)
        std::setvbuf(st.object_file.get(), A(st).object_buffer, _IOFBF, sizeof A(st).object_buffer);
    if (!st.listing_name.empty()) {
        const char* name = st.listing_name.c_str();
        st.listing_file.reset(st.memory_outputs
                                  ? output_open_memory(st.listing_output, name)
                                  : output_open(st.listing_output, name,
                                                A(st).output_identities.listing, st.shortcuts_enabled));
        if (!st.listing_file) {
            uncounted_error(st, st.file_name, 0, "cannot open '%s' for output\n", name);
            stop_run(1);
        }
        if (!st.memory_outputs)
            std::setvbuf(st.listing_file.get(), A(st).listing_buffer, _IOFBF,
                         sizeof A(st).listing_buffer);
    }

    const char* base = st.source_name.c_str();
    if (const char* slash = std::strrchr(base, '/')) base = slash + 1;
    else if (const char* backslash = std::strrchr(base, '\\')) base = backslash + 1;
    std::snprintf(st.module_name, sizeof st.module_name, "%s", base);

    load_builtins(st);
    if (st.no_dummy_text) st.area_list = nullptr;
    defsym_check(st);
    check_prefix_maps(st);
}

// The start state of every pass, in the order the fields are reset.
void reset_pass(assembler_state& st) {
    st.if_skip = 0;
    st.if_depth = 0;
    st.if_cond[0] = 0;
    st.if_saved_skip[0] = 0;
    st.line_number = 0;
    st.source_lines = 0;
    st.file_name = st.source_name.c_str();
    close_include_files(st);
    rewind_source(st);
    for (area_record* a = st.area_list; a; a = a->next) {
        a->size = 0;
        a->saved_drift = 0;
    }
    st.label_drift = 0;
    st.dot->value = 0;
    // With -n every pass starts as pass 0 does, with no current area until the first .area.
    st.dot->area = st.no_dummy_text ? nullptr : st.area_list;
    target_pass_reset();
    st.temp_scope = nullptr;
    st.open_section = nullptr;
    st.open_literal = nullptr;
    st.macro_instr_count = 0;
    st.ifdef_next = 0;
}

void run_lines(assembler_state& st) {
    while (read_line(st)) {
        const bool expanded = in_expansion(st);
        if (!expanded) {
            st.line_number++;
            st.source_lines++;
            st.macro_instr_count = 0;
        }
        clear_line_code(st);
        st.cursor = st.line_buffer;
        if (__builtin_expect(st.line_too_long, 0)) {
            refuse_long_line(st);
        } else {
            try {
                process_statement(st);
            } catch (const statement_abort&) {
                // what the statement had done stays
                if (expanded) add_expansion_work(st, ABANDONED_STATEMENT_WORK);
            }
        }
        if (st.pass == 3) write_listing_line(st);
    }
}

void end_of_pass_checks(assembler_state& st) {
    if (st.if_skip || st.if_depth) asm_error(st, ".if/.else/.endif mismatched");
    if (st.open_section) asm_error(st, "Unmatched .SECTION directive");
    if (st.open_literal) asm_error(st, "Unmatched .LITERAL directive");
}

// One run of a pass: its lines read from the source, or, for a run of pass 1 or 2, replayed
// from what pass 0 recorded of them (the one place that chooses), then the end of the pass.
void run_pass(assembler_state& st, int pass) {
    begin_pass(st, pass);
    A(st).xbranches.met = 0;
    A(st).xbranches.changed = -1;
    A(st).xbranches.reading_source = false;
    // A line with no statement is listed as the line before it left the listing form, also
    // the first line of a pass: a replayed run leaves it as the run it replays did.
    if (replay_run(st)) {
        st.listing_form = A(st).form_after_lines;
    } else {
        A(st).xbranches.reading_source = true;
        run_record_begin(st);
        run_lines(st);
        run_record_end(st);
        A(st).form_after_lines = st.listing_form;
    }
    switch_area(st, st.dot->area);
    end_of_pass_checks(st);
}

// How many times a run of pass 1 may be repeated, after one that met `met` xcall/xjmp, given
// the work of pass 0's expansions and the lines it read.
long repetition_bound(assembler_state& st, long pass0_work, long pass0_lines) {
    long bound = A(st).xbranches.met;
    if (pass0_work > 0)
        bound = std::min(bound, std::max(REPEAT_WORK_LIMIT,
                                         REPEAT_WORK_PER_SOURCE_LINE * pass0_lines) / pass0_work);
    return bound;
}

[[noreturn]] void refuse_unsettled_sizes(assembler_state& st) {
    const char* file = nullptr;
    int line = 0;
    if (A(st).xbranches.changed >= 0 && A(st).xbranches.changed_file[0]) {
        file = A(st).xbranches.changed_file;
        line = A(st).xbranches.changed_line;
    } else if (A(st).xbranches.changed >= 0 &&
               static_cast<size_t>(A(st).xbranches.changed) < A(st).xbranches.sites.size()) {
        const xbranch_site& site = A(st).xbranches.sites[static_cast<size_t>(A(st).xbranches.changed)];
        file = A(st).xbranches.site_files[site.file].c_str();
        line = site.line;
    }
    if (file)
        asm_error_at(st, file, line,
                     "sizes of xcall/xjmp did not settle after %d repetitions of pass 1: "
                     "this %s changed its form last",
                     st.pass1_repeats, A(st).xbranches.changed_call ? "xcall" : "xjmp");
    else
        asm_error_at(st, st.source_name.c_str(), 0,
                     "sizes of xcall/xjmp did not settle after %d repetitions of pass 1",
                     st.pass1_repeats);
    stop_run(1);
}

// Pass 0; pass 1 until two runs in a row choose the same number of long xcall/xjmp forms (the
// first run is compared with 0), at most repetition_bound times again; pass 2; pass 3.
//
// The shortcut: when the next run of pass 1, or pass 2, would only repeat the run just ended
// line for line, it would leave the same state and choose the same long forms, and so would
// every run after it up to pass 3. They are left out, and pass 3 follows at once (unless the
// next run would have been one repetition too many: its message is kept).
void run_passes(assembler_state& st) {
    run_pass(st, 0);
    const long pass0_work = expansion_work(st), pass0_lines = st.source_lines;
    run_would_repeat(st);   // takes down what pass 0 left, for the first run of pass 1
    bool pass2 = true;
    for (;;) {
        run_pass(st, 1);
        const bool settled = st.long_branch_count == st.prev_long_branch_count;
        const bool bound_reached =
            st.pass1_repeats >= repetition_bound(st, pass0_work, pass0_lines);
        if (run_would_repeat(st) && (settled || !bound_reached)) {
            pass2 = false;
            note_runs_left_out(st);
            break;
        }
        if (settled) break;
        if (bound_reached) refuse_unsettled_sizes(st);
        st.prev_long_branch_count = st.long_branch_count;
        st.pass1_repeats++;
    }
    if (pass2) run_pass(st, 2);
    run_pass(st, 3);
    reserve_record(st, FLUSH_RECORD, FLUSH_RECORD);   // more than a record holds: writes the last one
    flush_listing(st);
}

// Writing, flushing and closing can fail (a full disk, the file size limit): that is an error
// like any other.
void close_output(assembler_state& st, pending_output& out, file_ptr& file) {
    if (!output_close(out, file))
        asm_error_at(st, st.source_name.c_str(), 0, "cannot write output file %s: %s",
                     out.name.c_str(), std::strerror(errno));
}

void commit_output(assembler_state& st, pending_output& out) {
    if (!output_commit(out))
        asm_error_at(st, st.source_name.c_str(), 0, "cannot write output file %s: %s",
                     out.name.c_str(), std::strerror(errno));
}

// Every output is complete before any is renamed over its name, and the object comes last: a
// run ended in between leaves the old object, older than its source, for make to rebuild.
int run(assembler_state& st, const trovix::options& o) {
    start_up(st, o);
    run_passes(st);
    if (st.error_count == 0) {
        close_output(st, st.object_output, st.object_file);
        close_output(st, st.listing_output, st.listing_file);
    }
    if (st.error_count == 0) deps_write(st);
    if (st.error_count == 0) commit_output(st, st.listing_output);
    if (st.error_count == 0) deps_commit(st);
    if (st.error_count == 0) commit_output(st, st.object_output);
    if (st.error_count >= 1) {
        remove_outputs(st);
        return 1;
    }
    return 0;
}

}  // namespace

void note_xbranch_site(assembler_state& st) {
    const uint32_t place = A(st).xbranches.met++;
    if (!run_recording(st) || place != A(st).xbranches.sites.size()) return;
    std::vector<std::string>& files = A(st).xbranches.site_files;
    if (files.empty() || files.back() != st.file_name)
        files.emplace_back(st.file_name);
    A(st).xbranches.sites.push_back({st.line_number, static_cast<uint32_t>(files.size() - 1)});
}

void note_xbranch_form(assembler_state& st, bool long_form, bool xcall) {
    const uint32_t place = A(st).xbranches.met++;
    // Pass 0 takes every one short.
    if (place == A(st).xbranches.long_forms.size()) A(st).xbranches.long_forms.push_back(0);
    uint8_t& before = A(st).xbranches.long_forms[place];
    if (before == long_form) return;
    before = long_form;
    A(st).xbranches.changed = place;
    A(st).xbranches.changed_call = xcall;
    if (A(st).xbranches.reading_source) {
        std::snprintf(A(st).xbranches.changed_file, sizeof A(st).xbranches.changed_file, "%s",
                      st.file_name);
        A(st).xbranches.changed_line = st.line_number;
    } else {
        A(st).xbranches.changed_file[0] = 0;
        A(st).xbranches.changed_line = 0;
    }
}

void begin_pass(assembler_state& st, int pass) {
    st.pass = pass;
    st.long_branch_count = 0;
    shortcuts_begin_pass(st);
    scopes_begin_pass(st, pass);
    debug_begin_pass(st);
    // The header comes before the reset of the areas, so it shows the sizes of pass 2.
    if (pass == 3) {
        close_symbols(st);
        write_object_header(st);
    }
    reset_pass(st);
    if (!st.no_dummy_text) switch_area(st, area_find(st, "text"));
    defsym_begin_pass(st);
}

bool is_output_file(assembler_state& st, const file_identity& input) {
    return same_file(input, A(st).output_identities.object) ||
           same_file(input, A(st).output_identities.listing);
}

void spare_output(assembler_state& st, const file_identity& input) {
    if (same_file(input, A(st).output_identities.object)) st.object_output.removable = false;
    if (same_file(input, A(st).output_identities.listing)) st.listing_output.removable = false;
}

// The extension is the last component's, from its last '.': a '.' in a folder's name
// (v1.2/main) would put the output beside the folder, and the dots a component begins with
// (.hidden, ./-) belong to its name.
const char* replace_extension(assembler_state& st, const char* name, const char* ext) {
    A(st).name_buffer = name;
    const size_t slash = A(st).name_buffer.rfind('/');
    const size_t leaf = slash == std::string::npos ? 0 : slash + 1;
    const size_t stem = A(st).name_buffer.find_first_not_of('.', leaf);
    const size_t dot = A(st).name_buffer.rfind('.');
    if (stem != std::string::npos && dot != std::string::npos && dot > stem)
        A(st).name_buffer.erase(dot);
    A(st).name_buffer += ext;
    return A(st).name_buffer.c_str();
}

void add_source_directory(assembler_state& st, const char* name) {
    const char* end = std::strrchr(name, '/');
    if (!end) end = std::strrchr(name, '\\');
    if (!end) end = std::strrchr(name, ':');
    if (!end) return;
    st.include_paths.emplace_back(name, static_cast<size_t>(end - name + 1));
}

int run_options(assembler_state& st, const trovix::options& o) {
    if (!st.source_input) make_run_parts(st);
    int status;
    try {
        status = run(st, o);
    } catch (const run_stop& stop) {
        status = stop.status;
    } catch (const std::bad_alloc&) {
        // Whichever allocation failed, in whichever pass: the run ends as alloc_or_die ends it.
        report_out_of_memory(st);
        status = 1;
    }
    if (status != 0) {
        remove_outputs(st);
        deps_discard(st);
    }
    return status;
}

int parse_options(int argc, char** argv, trovix::options& out) {
    assembler_state reader;
    make_run_parts(reader);
    try {
        read_command_line(reader, argc, argv);
    } catch (const run_stop& stop) {
        return stop.status;
    } catch (const std::bad_alloc&) {
        report_out_of_memory(reader);
        return 1;
    }
    out = std::move(A(reader).parsed);
    return -1;
}

int assemble_command(assembler_state& st, int argc, char** argv) {
    open_standard_descriptors();
    run_signals signals;
    trovix::options o;
    int status = parse_options(argc, argv, o);
    if (status < 0) status = run_options(st, o);
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}

int trovix_main(int argc, char** argv) {
    assembler_state st;
    return assemble_command(st, argc, argv);
}

void make_run_parts(assembler_state& st) {
    make_source_input_part(st);
    make_symbol_index_part(st);
    make_symbol_table_part(st);
    make_local_labels_part(st);
    make_macros_part(st);
    make_defines_part(st);
    make_asexpr_part(st);
    make_listing_part(st);
    make_debug_part(st);
    make_replayed_runs_part(st);
    make_run_trace_part(st);
    make_repeated_lines_part(st);
}

// A new record is a run at its start: what the old one held goes with it (the files it had
// open, its memory).
void reset_assembler(assembler_state& st) {
    if (st.source_input) {
        close_include_files(st);
        close_source(st);
    }
    st = assembler_state{};
    make_run_parts(st);
}
