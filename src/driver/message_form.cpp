// How messages look and which warnings are given. The trovix form is the one compiler drivers
// read ("!E file(line): text"); the gnu form is the one editors read: one line per message,
// "file:line: error: text", with the file named as it was opened and a note line naming the
// macro a line was expanded from. The optional warnings are checked in the last pass, where
// values are final and every statement is read from the source again.
#include <cstdarg>
#include <cstring>

#include "driver.hpp"
#include "../passes/passes.hpp"
#include "../symbols/symbols.hpp"

namespace {

// Long enough for a whole source line and a file name in one message; longer ones are cut.
constexpr std::size_t MESSAGE_TEXT_MAX = LINE_BUFFER_SIZE + FILE_NAME_MAX + 256;

const char message_format_option[] = "--message-format=";

bool starts_with(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The text on one line: a text that ends its own line, or holds several, is joined with blanks.
void put_one_line(const char* fmt, va_list ap) {
    static char text[MESSAGE_TEXT_MAX];
    std::vsnprintf(text, sizeof text, fmt, ap);
    std::size_t n = std::strlen(text);
    while (n && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) --n;
    for (std::size_t i = 0; i < n; ++i)
        if (text[i] == '\n' || text[i] == '\r') text[i] = ' ';
    std::fwrite(text, 1, n, stderr);
    std::fputc('\n', stderr);
}

// "file:line: kind: ", "file: kind: " for a message about a whole file (line 0), and
// "trovix: kind: " for one that names no file; the file as it was opened, or already so named.
void gnu_head_named(const char* shown, int line, const char* kind) {
    if (!shown[0]) std::fprintf(stderr, "%s: %s: ", program_base_name(), kind);
    else if (line <= 0) std::fprintf(stderr, "%s: %s: ", shown, kind);
    else std::fprintf(stderr, "%s:%d: %s: ", shown, line, kind);
}

void gnu_head(const char* file, int line, const char* kind) {
    gnu_head_named(file ? opened_file_name(file) : "", line, kind);
}

// The warnings a LIST names, separated by commas: the optional ones, and with `always` the one
// given unless switched off (data in the area text); false for a name that is none of them.
struct named_warnings { bool range = false, undefined = false, text_data = false; };
bool read_warning_names(const char* list, bool always, named_warnings* out) {
    for (const char* p = list;;) {
        const char* comma = std::strchr(p, ',');
        const std::size_t n = comma ? static_cast<std::size_t>(comma - p) : std::strlen(p);
        auto is = [&](const char* name) { return n == std::strlen(name) && std::strncmp(p, name, n) == 0; };
        if (is("range")) out->range = true;
        else if (is("undefined")) out->undefined = true;
        else if (always && is("text-data")) out->text_data = true;
        else if (is("all")) out->range = out->undefined = out->text_data = true;
        else return false;
        if (!comma) break;
        p = comma + 1;
    }
    return true;
}

// --warn=LIST: the optional warnings given.
bool enable_warnings(const char* list) {
    named_warnings named;
    if (!read_warning_names(list, false, &named)) return false;
    asm_state.warn_range |= named.range;
    asm_state.warn_undefined |= named.undefined;
    return true;
}

// A refused value waits until every option is read, so that the complaint takes the form
// asked for wherever --message-format stands.
void refuse_value(const char* option, const char* value) {
    if (asm_state.bad_message_option.empty())
        asm_state.bad_message_option = std::string(option) + "=" + value;
}

}  // namespace

// A warning as the options want it. The trovix text is printed as formatted and followed by
// `end` (the data warning ends without a newline of its own).
void warning_v(const char* file, int line, const char* end, const char* fmt, va_list ap) {
    if (asm_state.no_warn) return;
    note_line_effect();
    const bool as_error = asm_state.fatal_warnings;
    if (as_error) count_message();
    if (asm_state.gnu_messages) {
        gnu_message(file, line, as_error ? "error" : "warning", fmt, ap);
    } else {
        std::fprintf(stderr, "!%c %s(%d): ", as_error ? 'E' : 'W', file, line);
        std::vfprintf(stderr, fmt, ap);
        std::fputs(end, stderr);
    }
    if (in_expansion()) add_expansion_work(WARNING_WORK);   // a runaway body pays for printing
}

const char* program_base_name() {
    const std::string& name = asm_state.program_name;
    const std::size_t slash = name.find_last_of('/');
    return name.empty() ? "trovix" : name.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

void count_message() {
    const int n = asm_state.message_count++;
    if (n > 10) {
        if (asm_state.gnu_messages)
            std::fprintf(stderr, "%s: fatal error: too many errors, exiting\n", program_base_name());
        else
            std::fputs("Too many errors, exiting...\n", stderr);
        stop_run(asm_state.message_count);
    }
    asm_state.error_count++;
}

namespace {

struct source_place { const char* file; int line; };

// Where the line read at an expansion level stands: a body line of the macro or .rept block in
// the file that holds it, when known; otherwise the place of the level around it; level 0 is
// the line as numbered.
source_place place_at(int level, const char* file, int line) {
    int line_no = 0;
    const macro_def* macro = expansion_macro_at(level, &line_no);
    if (!macro) return {file, line};
    if (macro->def_line <= 0) return place_at(level - 1, file, line);
    const bool next = level == expansion_depth() && expansion_substituting();
    return {macro->def_file, macro->def_line + line_no + (next ? 1 : 0)};
}

}  // namespace

void gnu_message(const char* file, int line, const char* kind, const char* fmt, va_list ap) {
    // A message about the line being read, inside an expansion, stands at the body line in the
    // file that defined the macro, followed by a note at each line that invoked a macro around
    // it, innermost first (expanded lines keep the number of the line that invoked them).
    const bool expanded =
        file == asm_state.file_name && line == asm_state.line_number && line > 0 && in_expansion();
    if (!expanded) {
        gnu_head(file, line, kind);
        put_one_line(fmt, ap);
        return;
    }
    const int depth = expansion_depth();
    const source_place here = place_at(depth, file, line);
    if (here.file == file) gnu_head(file, here.line, kind);
    else gnu_head_named(here.file, here.line, kind);
    put_one_line(fmt, ap);
    for (int level = depth; level >= 1; --level) {
        int line_no = 0;
        const macro_def* macro = expansion_macro_at(level, &line_no);
        if (macro->is_repeat) continue;   // a .rept block's lines are where they stand
        const source_place invoked = place_at(level - 1, file, line);
        std::fprintf(stderr, "%s:%d: note: in expansion of macro '%s'\n",
                     invoked.file == file ? opened_file_name(file) : invoked.file, invoked.line,
                     macro->name);
    }
}

void program_message(const char* kind, const char* fmt, ...) {
    std::fprintf(stderr, "%s: %s: ", program_base_name(), kind);
    va_list ap;
    va_start(ap, fmt);
    put_one_line(fmt, ap);
    va_end(ap);
}

void uncounted_error(const char* file, int line, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    if (asm_state.gnu_messages) {
        gnu_message(file, line, "error", fmt, ap);
    } else {
        std::fprintf(stderr, "!E %s(%d): ", file, line);
        std::vfprintf(stderr, fmt, ap);
    }
    va_end(ap);
}

void warning_at(const char* file, int line, const char* end, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    warning_v(file, line, end, fmt, ap);
    va_end(ap);
}

// Printed in the last pass only: the value is final there, and every statement is read again
// (a line that draws a message is never one whose bytes are taken as they were).
void warn_field_range(const expr_value& v, bool word) {
    if (asm_state.pass != 3 || is_relocatable(v)) return;
    const auto value = static_cast<int32_t>(v.e_value);
    if (word ? value >= -32768 && value <= 65535 : value >= -128 && value <= 255) return;
    warning_at(asm_state.file_name, asm_state.line_number, "\n",
               word ? "value %d does not fit in a word field (-32768..65535)"
                    : "value %d does not fit in a byte field (-128..255)",
               static_cast<int>(value));
}

void warn_plain_field_range(uint32_t value, bool word) {
    expr_value v{};
    v.e_value = value;
    warn_field_range(v, word);
}

// At the first use in the last pass, which reads the statements in their order: once per name.
void warn_undefined_use(symbol* sym) {
    if (asm_state.pass != 3 || (sym->flags & SYM_WARNED_UNDEFINED)) return;
    sym->flags |= SYM_WARNED_UNDEFINED;
    warning_at(asm_state.file_name, asm_state.line_number, "\n",
               "'%s' is defined nowhere: it becomes an external reference", sym->name);
}

void prescan_message_format(int argc, char** argv) {
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const char* form = nullptr;
        if (starts_with(argv[i], message_format_option)) form = argv[i] + std::strlen(message_format_option);
        else if (std::strcmp(argv[i], "--message-format") == 0 && i + 1 < argc) form = argv[i + 1];
        if (form) asm_state.gnu_messages = std::strcmp(form, "gnu") == 0;
    }
}

void take_message_format(const char* form) {
    if (std::strcmp(form, "gnu") == 0) asm_state.gnu_messages = true;
    else if (std::strcmp(form, "trovix") == 0) asm_state.gnu_messages = false;
    else refuse_value("--message-format", form);
}

void take_warnings(const char* list) {
    if (!enable_warnings(list)) refuse_value("--warn", list);
}

void take_no_warn(const char*) { asm_state.no_warn = true; }

// --no-warn=LIST: these warnings off, whatever came before; "all" as --no-warn.
void take_no_warn_list(const char* list) {
    named_warnings named;
    if (!read_warning_names(list, true, &named)) return refuse_value("--no-warn", list);
    if (named.range) asm_state.warn_range = false;
    if (named.undefined) asm_state.warn_undefined = false;
    if (named.text_data) asm_state.no_warn_text_data = true;
    if (named.range && named.undefined && named.text_data) asm_state.no_warn = true;
}
void take_fatal_warnings(const char*) { asm_state.fatal_warnings = true; }

void complain_message_option(const char* word) {
    const bool form = starts_with(word, message_format_option);
    const bool off = starts_with(word, "--no-warn");
    if (!asm_state.gnu_messages)
        std::printf("%s: %s - %s\n", asm_state.program_name.c_str(),
                    form ? "unknown message format" : "unknown warning", word);
    else if (form)
        program_message("error", "unknown message format in '%s' (gnu or trovix)", word);
    else
        program_message("error", off ? "unknown warning in '%s' (range, undefined, text-data or all)"
                                     : "unknown warning in '%s' (range, undefined or all)",
                        word);
}

std::FILE* usage_stream() { return asm_state.gnu_messages ? stderr : stdout; }
