// Messages of a run, as the options want them and where the run wants them; the memory that
// lives as long as the run; the two ways a run or a statement stops.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

#include "run_state.hpp"

// ---- diagnostics ----
// Counted; printed only in pass 3, preceded inside a macro expansion by the macro prefix line.
void asm_error(assembler_state& st, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Printed only in pass 3; in every pass abandons the rest of the statement (throws statement_abort).
[[noreturn]] void asm_fatal(assembler_state& st, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// What asm_fatal prints, without abandoning anything: the caller returns from the statement.
void asm_fatal_report(assembler_state& st, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Explicit file and line; printed in every pass.
void asm_error_at(assembler_state& st, const char* file, int line, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
// The printer behind the three: "!E file(line): message\n"; the twelfth call stops the run (12).
void print_diagnostic(assembler_state& st, const char* file, int line, const char* fmt, va_list ap);

// Ends the run at once with the status (throws run_stop; main cleans up).
[[noreturn]] void stop_run(int status);

// Zeroed memory for records that live for the whole run; "%s: out of memory\n" and status 1.
void* alloc_or_die(assembler_state& st, std::size_t n);
// Gives back every block alloc_or_die handed out (only between runs).
void release_run_memory(assembler_state& st);
// A copy of len characters of text, ended with a zero byte, from alloc_or_die.
char* copy_text(assembler_state& st, const char* text, std::size_t len);
char* copy_text(assembler_state& st, const char* text);   // up to its zero byte

// A warning about the source, shown once: printed in pass 0 only as "!W file(line): ...\n",
// not counted as an error.
void asm_warning(assembler_state& st, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// ---- message form and warnings (--message-format, --warn, --no-warn, --fatal-warnings) ----
// Any warning: "!W file(line): " and the text, then `end`; nothing under --no-warn; under
// --fatal-warnings an error, counted and limited as one.
void warning_at(assembler_state& st, const char* file, int line, const char* end, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));
void warning_v(assembler_state& st, const char* file, int line, const char* end, const char* fmt, va_list ap);
// A warning whose text each form words its own way (the trovix text as it stands, with its
// own line ends; the gnu text on one line).
void warning_with_texts(assembler_state& st, const char* file, int line, const char* gnu_text,
                        const char* trovix_text);
// An error after which the run stops, not counted: "!E file(line): " and the text as formatted.
void uncounted_error(assembler_state& st, const char* file, int line, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
// Every message of a run goes out here: to the run's handler, or printed in the form asked for
// (standard error; standard output for the one message that has always gone there).
void deliver_message(assembler_state& st, const trovix::diagnostic& d);
// A counted error at file and line; with heading, inside an expansion the trovix form names the
// macro and its line first.
void report_message(assembler_state& st, bool heading, const char* file, int line, const char* fmt,
                    va_list ap);
// A message that names no file, with the text each form shows.
void program_notice(assembler_state& st, trovix::diagnostic::kind kind, const char* gnu_text,
                    const std::string& trovix_text, bool standard_output = false);
// That the memory ran out, in the form asked for, also when nothing more can be allocated.
void memory_notice(assembler_state& st, const char* gnu_text, const char* trovix_text) noexcept;
// In the gnu form, the internal consistency report at a line.
void fatal_report_at(assembler_state& st, const char* file, int line, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
// In the gnu form, a message that names no file: "trovix: KIND: text".
void program_message(assembler_state& st, const char* kind, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// The invocation name without its directory.
const char* program_base_name(assembler_state& st);
// "out of memory" in the form asked for, status 1.
[[noreturn]] void stop_out_of_memory(assembler_state& st);
// The message alone, for a run that ends on an allocation that failed anywhere.
void report_out_of_memory(assembler_state& st);
// Counts an error against the limit; the twelfth stops the run (status 12), after the limit's
// message (which takes the trovix form's heading of the pending message).
void count_message(assembler_state& st, const trovix::diagnostic* pending = nullptr);
// The name a message gives the file it is about: an include file by the path it was opened by.
const char* opened_file_name(assembler_state& st, const char* shown);
// Where the line being read stands, as a message about it would place it: the file and line
// that hold its text, and the line outside the expansions that led there.
void line_place(assembler_state& st, trovix::diagnostic& d);
// The options (--message-format=FORM, --warn=LIST, --no-warn, --fatal-warnings). A refused
// value is kept in bad_message_option for complain_message_option, after every word is read.
void take_message_format(assembler_state& st, const char* form);
void take_warnings(assembler_state& st, const char* list);
void take_no_warn(assembler_state& st, const char*);
void take_no_warn_list(assembler_state& st, const char* list);
void take_fatal_warnings(assembler_state& st, const char*);
void complain_message_option(assembler_state& st, const char* word);
// Before response files are read, so that their complaints take the form asked for.
void prescan_message_format(assembler_state& st, int argc, char** argv);
// Where the usage text of a failed command line goes.
std::FILE* usage_stream(assembler_state& st);
// --warn=range: an absolute value outside the field it is put in (byte -128..255, word
// -32768..65535), in the last pass. --warn=undefined: a name that became an external
// reference, at its first use in the last pass.
// Off the common path: cold, so that the checks cost the lines that need none only a test.
[[gnu::cold]] void warn_field_range(assembler_state& st, const expr_value& v, bool word);
[[gnu::cold]] void warn_plain_field_range(assembler_state& st, uint32_t value, bool word);
[[gnu::cold]] void warn_undefined_use(assembler_state& st, symbol* sym);
inline void check_field(assembler_state& st, const expr_value& v, bool word) {
    if (__builtin_expect(st.warn_range, 0)) warn_field_range(st, v, word);
}
inline void check_plain_field(assembler_state& st, uint32_t value, bool word) {
    if (__builtin_expect(st.warn_range, 0)) warn_plain_field_range(st, value, word);
}

