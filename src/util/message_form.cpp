// How messages look and which warnings are given. The trovix form is the one compiler drivers
// read ("!E file(line): text"); the gnu form is the one editors read: one line per message,
// "file:line: error: text", with the file named as it was opened and a note line naming the
// macro a line was expanded from. The optional warnings are checked in the last pass, where
// values are final and every statement is read from the source again.
#include <cstdarg>
#include <cstring>
#include <new>
#include <string>

#include "diagnostics.hpp"
#include "files.hpp"
#include "source.hpp"
#include "effects.hpp"

namespace {

// Long enough for a whole source line and a file name in one message; longer ones are cut.
constexpr std::size_t MESSAGE_TEXT_MAX = LINE_BUFFER_SIZE + FILE_NAME_MAX + 256;

const char message_format_option[] = "--message-format=";

bool starts_with(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The text of a message as formatted, whatever its length.
std::string formatted_text(const char* fmt, va_list ap) {
    char small[256];
    va_list again;
    va_copy(again, ap);
    const int n = std::vsnprintf(small, sizeof small, fmt, ap);
    if (n < 0) {
        va_end(again);
        return {};
    }
    if (static_cast<std::size_t>(n) < sizeof small) {
        va_end(again);
        return std::string(small, static_cast<std::size_t>(n));
    }
    std::string text(static_cast<std::size_t>(n), '\0');
    std::vsnprintf(text.data(), text.size() + 1, fmt, again);
    va_end(again);
    return text;
}

// The text on one line: a text that ends its own line, or holds several, is joined with blanks.
std::string one_line(const std::string& formatted) {
    std::string text = formatted.substr(0, MESSAGE_TEXT_MAX - 1);
    std::size_t n = text.size();
    while (n && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) --n;
    text.resize(n);
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

trovix::diagnostic::kind kind_named(const char* kind) {
    if (std::strcmp(kind, "warning") == 0) return trovix::diagnostic::kind::warning;
    if (std::strcmp(kind, "fatal error") == 0) return trovix::diagnostic::kind::fatal;
    return trovix::diagnostic::kind::error;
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
bool enable_warnings(assembler_state& st, const char* list) {
    named_warnings named;
    if (!read_warning_names(list, false, &named)) return false;
    st.warn_range |= named.range;
    st.warn_undefined |= named.undefined;
    return true;
}

// A refused value waits until every option is read, so that the complaint takes the form
// asked for wherever --message-format stands.
void refuse_value(assembler_state& st, const char* option, const char* value) {
    if (st.bad_message_option.empty())
        st.bad_message_option = std::string(option) + "=" + value;
}

}  // namespace

namespace {

// Where a message stands and what led there: inside an expansion (the symbols tell), then the
// include lines of the file being read. Files are named as they were opened.
void locate(assembler_state& st, const char* file, int line, trovix::diagnostic& d, bool heading) {
    const bool current = file == st.file_name && line == st.line_number && line > 0;
    d.file = file ? opened_file_name(st, file) : "";
    d.line = line;
    if (st.hooks.place_in_expansion && in_expansion(st))
        st.hooks.place_in_expansion(st, current ? file : nullptr, line, d, heading);
    if (!current) return;
    // Each include line stands in the file around it: an include file by the path it was
    // opened by, the main file by its name.
    for (int i = st.include_depth; i >= 0; --i) {
        const include_entry& e = st.include_stack[i];
        const char* around = i > 0 ? include_path_at(st, i - 1) : e.saved_file_name;
        d.chain.push_back({around ? around : "", e.saved_line_number, ""});
    }
}

// A message of the run with the text as formatted and what ends it in the trovix form.
trovix::diagnostic make_message(assembler_state& st, trovix::diagnostic::kind kind, const char* file,
                                int line, const char* end, bool heading, const char* fmt, va_list ap) {
    trovix::diagnostic d;
    d.severity = kind;
    d.formatted = formatted_text(fmt, ap);
    d.text = one_line(d.formatted);
    d.formatted += end;
    d.counted_file = file ? file : "";
    d.counted_line = line;
    locate(st, file, line, d, heading);
    return d;
}

// A message that names no file: the gnu text, and the trovix form's own text when it has one.
trovix::diagnostic program_diagnostic(trovix::diagnostic::kind kind, std::string text,
                                      std::string formatted) {
    trovix::diagnostic d;
    d.severity = kind;
    d.text = std::move(text);
    d.formatted = std::move(formatted);
    d.bare = true;
    return d;
}

// The course of every warning: none under --no-warn; under --fatal-warnings an error, counted
// and limited as one; inside an expansion a runaway body pays for printing. make gives the
// message of the kind the options make it.
template <class Make>
void give_warning(assembler_state& st, Make make) {
    if (st.no_warn) return;
    note_line_effect(st);
    const bool as_error = st.fatal_warnings;
    if (as_error) count_message(st);
    deliver_message(st, make(as_error ? trovix::diagnostic::kind::error : trovix::diagnostic::kind::warning));
    if (in_expansion(st) && st.hooks.message_work) st.hooks.message_work(st);
}

}  // namespace

void deliver_message(assembler_state& st, const trovix::diagnostic& d) {
    if (st.on_diagnostic) return st.on_diagnostic(d);
    const std::string text = trovix::render(d, st.gnu_messages, st.program_name);
    std::fwrite(text.data(), 1, text.size(), d.standard_output ? stdout : stderr);
}

void report_message(assembler_state& st, bool heading, const char* file, int line, const char* fmt,
                    va_list ap) {
    const trovix::diagnostic d =
        make_message(st, trovix::diagnostic::kind::error, file, line, "\n", heading, fmt, ap);
    count_message(st, &d);
    deliver_message(st, d);
}

// A warning as the options want it. The trovix text is printed as formatted and followed by
// `end` (empty when the text ends its own lines).
void warning_v(assembler_state& st, const char* file, int line, const char* end, const char* fmt, va_list ap) {
    give_warning(st, [&](trovix::diagnostic::kind kind) {
        return make_message(st, kind, file, line, end, false, fmt, ap);
    });
}

void warning_with_texts(assembler_state& st, const char* file, int line, const char* gnu_text,
                        const char* trovix_text) {
    give_warning(st, [&](trovix::diagnostic::kind kind) {
        trovix::diagnostic d;
        d.severity = kind;
        d.text = gnu_text;
        d.formatted = trovix_text;
        d.counted_file = file ? file : "";
        d.counted_line = line;
        locate(st, file, line, d, false);
        return d;
    });
}

const char* program_base_name(assembler_state& st) {
    const std::string& name = st.program_name;
    const std::size_t slash = name.find_last_of('/');
    return name.empty() ? "trovix" : name.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

void count_message(assembler_state& st, const trovix::diagnostic* pending) {
    const int n = st.message_count++;
    if (n > 10) {
        trovix::diagnostic limit = program_diagnostic(trovix::diagnostic::kind::fatal,
                                                      "too many errors, exiting",
                                                      "Too many errors, exiting...\n");
        // The trovix form has shown the heading of the message the limit stops.
        if (pending) {
            limit.heading_macro = pending->heading_macro;
            limit.heading_line = pending->heading_line;
        }
        deliver_message(st, limit);
        stop_run(st.message_count);
    }
    st.error_count++;
}

void program_message(assembler_state& st, const char* kind, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string text = one_line(formatted_text(fmt, ap));
    va_end(ap);
    std::string shown = std::string(program_base_name(st)) + ": " + kind + ": " + text + "\n";
    deliver_message(st, program_diagnostic(kind_named(kind), std::move(text), std::move(shown)));
}

void program_notice(assembler_state& st, trovix::diagnostic::kind kind, const char* gnu_text,
                    const std::string& trovix_text, bool standard_output) {
    trovix::diagnostic d = program_diagnostic(kind, gnu_text, trovix_text);
    d.standard_output = standard_output;
    ++st.messages_of_any_pass;
    deliver_message(st, d);
}

void memory_notice(assembler_state& st, const char* gnu_text, const char* trovix_text) noexcept {
    try {
        if (st.gnu_messages) program_message(st, "error", "%s", gnu_text);
        else program_notice(st, trovix::diagnostic::kind::error, gnu_text, trovix_text);
    } catch (const std::bad_alloc&) {
        // Nothing more to be had: printed as it stands, in the form asked for.
        if (st.gnu_messages) std::fprintf(stderr, "%s: error: %s\n", program_base_name(st), gnu_text);
        else std::fputs(trovix_text, stderr);
    }
}

void uncounted_error(assembler_state& st, const char* file, int line, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const trovix::diagnostic d = make_message(st, trovix::diagnostic::kind::error, file, line, "", false, fmt, ap);
    va_end(ap);
    deliver_message(st, d);
}

void fatal_report_at(assembler_state& st, const char* file, int line, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const trovix::diagnostic d = make_message(st, trovix::diagnostic::kind::fatal, file, line, "\n", false, fmt, ap);
    va_end(ap);
    deliver_message(st, d);
}

void warning_at(assembler_state& st, const char* file, int line, const char* end, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    warning_v(st, file, line, end, fmt, ap);
    va_end(ap);
}

// Printed in the last pass only: the value is final there, and every statement is read again
// (a line that draws a message is never one whose bytes are taken as they were).
void warn_field_range(assembler_state& st, const expr_value& v, bool word) {
    if (st.pass != 3 || is_relocatable(v)) return;
    const auto value = static_cast<int32_t>(v.e_value);
    if (word ? value >= -32768 && value <= 65535 : value >= -128 && value <= 255) return;
    warning_at(st, st.file_name, st.line_number, "\n",
               word ? "value %d does not fit in a word field (-32768..65535)"
                    : "value %d does not fit in a byte field (-128..255)",
               static_cast<int>(value));
}

void warn_plain_field_range(assembler_state& st, uint32_t value, bool word) {
    expr_value v{};
    v.e_value = value;
    warn_field_range(st, v, word);
}

// At the first use in the last pass, which reads the statements in their order: once per name.
void warn_undefined_use(assembler_state& st, symbol* sym) {
    if (st.pass != 3 || (sym->flags & SYM_WARNED_UNDEFINED)) return;
    sym->flags |= SYM_WARNED_UNDEFINED;
    warning_at(st, st.file_name, st.line_number, "\n",
               "'%s' is defined nowhere: it becomes an external reference", sym->name);
}

void prescan_message_format(assembler_state& st, int argc, char** argv) {
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const char* form = nullptr;
        if (starts_with(argv[i], message_format_option)) form = argv[i] + std::strlen(message_format_option);
        else if (std::strcmp(argv[i], "--message-format") == 0 && i + 1 < argc) form = argv[i + 1];
        if (form) st.gnu_messages = std::strcmp(form, "gnu") == 0;
    }
}

void take_message_format(assembler_state& st, const char* form) {
    if (std::strcmp(form, "gnu") == 0) st.gnu_messages = true;
    else if (std::strcmp(form, "trovix") == 0) st.gnu_messages = false;
    else refuse_value(st, "--message-format", form);
}

void take_warnings(assembler_state& st, const char* list) {
    if (!enable_warnings(st, list)) refuse_value(st, "--warn", list);
}

void take_no_warn(assembler_state& st, const char*) { st.no_warn = true; }

// --no-warn=LIST: these warnings off, whatever came before; "all" as --no-warn.
void take_no_warn_list(assembler_state& st, const char* list) {
    named_warnings named;
    if (!read_warning_names(list, true, &named)) return refuse_value(st, "--no-warn", list);
    if (named.range) st.warn_range = false;
    if (named.undefined) st.warn_undefined = false;
    if (named.text_data) st.no_warn_text_data = true;
    if (named.range && named.undefined && named.text_data) st.no_warn = true;
}
void take_fatal_warnings(assembler_state& st, const char*) { st.fatal_warnings = true; }

void complain_message_option(assembler_state& st, const char* word) {
    const bool form = starts_with(word, message_format_option);
    const bool off = starts_with(word, "--no-warn");
    if (!st.gnu_messages)
        std::printf("%s: %s - %s\n", st.program_name.c_str(),
                    form ? "unknown message format" : "unknown warning", word);
    else if (form)
        program_message(st, "error", "unknown message format in '%s' (gnu or trovix)", word);
    else
        program_message(st, "error", off ? "unknown warning in '%s' (range, undefined, text-data or all)"
                                     : "unknown warning in '%s' (range, undefined or all)",
                        word);
}

std::FILE* usage_stream(assembler_state& st) { return st.gnu_messages ? stderr : stdout; }

namespace trovix {

std::string render(const diagnostic& d, bool gnu, const std::string& program_name) {
    if (d.standard_output) return d.formatted;
    std::string out;
    if (!gnu) {
        if (!d.heading_macro.empty())
            out += "Macro '" + d.heading_macro + "' Line " + std::to_string(d.heading_line) + ":\n";
        if (d.bare) return out + d.formatted;
        out += d.severity == diagnostic::kind::warning ? "!W " : "!E ";
        out += d.counted_file + "(" + std::to_string(d.counted_line) + "): ";
        return out + d.formatted;
    }
    const char* kind = d.severity == diagnostic::kind::warning ? "warning"
                       : d.severity == diagnostic::kind::fatal ? "fatal error"
                                                               : "error";
    if (d.file.empty()) {
        const std::size_t slash = program_name.find_last_of('/');
        out += program_name.empty() ? std::string("trovix")
                                    : program_name.substr(slash == std::string::npos ? 0 : slash + 1);
    } else {
        out += d.file;
        if (d.line > 0) out += ":" + std::to_string(d.line);
    }
    out += std::string(": ") + kind + ": " + d.text + "\n";
    for (const diagnostic_frame& f : d.chain)
        if (!f.macro.empty())
            out += f.file + ":" + std::to_string(f.line) + ": note: in expansion of macro '" + f.macro + "'\n";
    return out;
}

}  // namespace trovix

void line_place(assembler_state& st, trovix::diagnostic& d) {
    locate(st, st.file_name, st.line_number, d, false);
}
