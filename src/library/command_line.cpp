// The command line as the program reads it: the option letters and the long options, response
// files, --help and --version, and every complaint in the form asked for, into the options of a
// run.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <trovix/trovix.hpp>

#include "command_line.hpp"
#include "../util/diagnostics.hpp"
#include "../util/files.hpp"
#include "../util/source.hpp"
#include "../passes/passes.hpp"
#include "../util/util.hpp"

namespace {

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

// What reading a command line keeps: the scanner's place, the words as scanned, and the
// options as they are read.
struct command_line_state {
    option_scanner opt;
    // The arguments without --plain-passes, and those the option scanner sees (the long
    // options taken out).
    std::vector<char*> unplain_args, scanned_args;
    listing_request listing_option;
    trovix::options parsed;
    // A quiet reader (one for a caller that owns the standard streams, as a language server
    // does): what the program would print is appended here instead; nullptr: printed.
    std::string* printed = nullptr;
    // The messages of the moment are shown as their text alone (expand_quietly).
    bool bare_texts = false;
};

namespace {

command_line_state& A(assembler_state& st) { return unit_state(st.command_line); }

// Everything the reader itself prints goes out here: on the program's stream, or into a quiet
// reader's text.
void put(assembler_state& st, std::FILE* stream, const std::string& text) {
    if (A(st).printed) A(st).printed->append(text);
    else std::fwrite(text.data(), 1, text.size(), stream);
}

__attribute__((format(printf, 3, 4))) void put_formatted(assembler_state& st, std::FILE* stream,
                                                         const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, again);
    va_end(again);
    put(st, stream, text);
}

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
    put(st, usage_stream(st), usage_text);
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
            put_formatted(st, stdout, "%s: %s - %c\n", argv[0], "unrecognized option",
                          A(st).opt.letter);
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
                put_formatted(st, stdout, "%s: %s - %c\n", argv[0], "option requires an argument",
                              A(st).opt.letter);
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
void take_first_argument_requests(assembler_state& st, int argc, char** argv) {
    if (argc < 2) return;
    if (std::strcmp(argv[1], "--help") == 0) {
        put(st, stdout, help_text);
        stop_run(0);
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        put_formatted(st, stdout, "trovix %s\n", TROVIX_VERSION);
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
    else put_formatted(st, stdout, "%s: %s - %s\n", program, "option requires an argument", option);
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


// In the trovix form, the response files' complaints and that of a refused --message-format or
// --warn value are printed by units of their own straight to the standard streams. A quiet
// reader takes the first in the gnu form, and shows each as its text on a line of its own,
// which is what the trovix form prints; the second it words as that unit does.
char** expand_quietly(assembler_state& st, int* argc, char** argv) {
    if (st.gnu_messages) return expand_response_files(st, argc, argv);
    struct bare_for_now {
        assembler_state& reader;
        explicit bare_for_now(assembler_state& s) : reader(s) {
            reader.gnu_messages = A(reader).bare_texts = true;
        }
        ~bare_for_now() { reader.gnu_messages = A(reader).bare_texts = false; }
    } bare(st);
    return expand_response_files(st, argc, argv);
}

void complain_about_value(assembler_state& st, const char* word) {
    if (!A(st).printed || st.gnu_messages) return complain_message_option(st, word);
    const bool form = std::strncmp(word, "--message-format=", 17) == 0;
    put_formatted(st, stdout, "%s: %s - %s\n", st.program_name.c_str(),
                  form ? "unknown message format" : "unknown warning", word);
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
    argv = A(st).printed ? expand_quietly(st, &argc, argv) : expand_response_files(st, &argc, argv);
    take_first_argument_requests(st, argc, argv);
    st.gnu_messages = false;   // the options as read decide
    argv = take_long_options(st, &argc, argv);
    if (!st.bad_message_option.empty()) {
        complain_about_value(st, st.bad_message_option.c_str());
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
        make_run_parts(st);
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

}  // namespace

int parse_options(int argc, char** argv, trovix::options& out, std::string* printed) {
    // The reader makes only the parts it uses (the run that follows has a record of its own).
    assembler_state reader;
    try {
        if (printed) {
            A(reader).printed = printed;
            // The messages, as the program would print them at the time they arise.
            reader.on_diagnostic = [&reader](const trovix::diagnostic& d) {
                put(reader, stderr,
                    A(reader).bare_texts ? d.text + "\n"
                                         : trovix::render(d, reader.gnu_messages, reader.program_name));
            };
        }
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
    run_signals signals;
    trovix::options o;
    int status = parse_options(argc, argv, o);
    if (status < 0) status = run_options(st, o);
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}
