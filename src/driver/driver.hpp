// What the driver offers the other subsystems: diagnostics, allocation, file names,
// source input with include files, and the whole-process reset.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <sys/stat.h>
#include "asm_state.hpp"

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
// 1 if the next non-blank character is ',', else "comma expected" and 0.
int expect_comma(assembler_state& st);

// Ends the run at once with the status (throws run_stop; main cleans up).
[[noreturn]] void stop_run(int status);

// Zeroed memory for records that live for the whole run; "%s: out of memory\n" and status 1.
void* alloc_or_die(assembler_state& st, std::size_t n);
// Gives back every block alloc_or_die handed out (only between runs).
void release_run_memory(assembler_state& st);
// A copy of len characters of text, ended with a zero byte, from alloc_or_die.
char* copy_text(assembler_state& st, const char* text, std::size_t len);
char* copy_text(assembler_state& st, const char* text);   // up to its zero byte

// ---- file names ----
// The name with the extension of its last component (from its last '.', not counting the dots
// it begins with) replaced by ext, or ext appended when it has none. Result in one shared
// buffer that the next call overwrites.
const char* replace_extension(assembler_state& st, const char* name, const char* ext);
void add_source_directory(assembler_state& st, const char* name);

// ---- file identity ----
file_identity identify_file(const char* name);
file_identity identify_stream(std::FILE* f);
file_identity identify_fd(int fd);
file_identity identify_stat(const struct stat& info);
// Two identities of one regular file, or of one name not made yet. Devices and pipes are never
// the same file: writing one destroys nothing another holds.
bool same_file(const file_identity& a, const file_identity& b);

// ---- source input ----
// The next line in line_buffer (from the expansion, the innermost include, or the main file);
// false at the end of the main file.
bool read_line(assembler_state& st);
// Opens the source (source_name; standard input when source_is_stdin). A regular file is read
// again in every pass; anything else can be read only once, so it is read whole into memory
// and every pass reads the copy. A directory, an unreadable source, or one too large to hold
// stops the run (status 1).
void open_source(assembler_state& st);
// Closes the source and gives back its copy in memory.
void close_source(assembler_state& st);
// The line just read was too long (line_too_long): reported as an error, the mark cleared.
void refuse_long_line(assembler_state& st);
// Opens a text file for input; on failure "!E %s(%d): cannot open '%s' for input\n" and
// status 1.
std::FILE* open_input_file(assembler_state& st, const char* name);
// Whether an include file is the object or the listing file of this run (as it was at start-up).
bool is_output_file(assembler_state& st, const file_identity& input);
// The output (object or listing) that is the given input file is not removed by a failed run:
// an include file named as an output by mistake keeps its text.
void spare_output(assembler_state& st, const file_identity& input);
// The .include directive, cursor after the directive word.
void include_directive(assembler_state& st);
// What the end of an include file does to the include state: the area selected in it given
// back, the count lowered.
void include_file_ended(assembler_state& st);
// Closes include files still open (end of a pass, or a stop).
void close_include_files(assembler_state& st);
// Forgets the include files read in this run.
void include_files_reset(assembler_state& st);
// Gives back the text of an include file that ended, unless it was included more than once;
// it is read again when next included.
void release_include_text(include_text* inc);
// The main file back at its first line, for the next pass.
void rewind_source(assembler_state& st);

// ---- the pass loop's view of xcall/xjmp ----
// Pass 0 met an xcall or xjmp (noted where it stands, for the runs replayed from its record).
void note_xbranch_site(assembler_state& st);
// A run of pass 1 chose the form of its next xcall or xjmp.
void note_xbranch_form(assembler_state& st, bool long_form, bool xcall);

// ---- outputs: written beside their names, renamed over them when the run has succeeded ----
// Opens the stream an output is written to: a new file beside the name (created exclusively,
// with the mode a plain create gives), or the name itself when it is a device or a pipe; id is
// what the name leads to now (identify_file).
// nullptr with errno set when it cannot be made, the name is a folder, or an existing file there
// may not be written. With keep_unchanged, an earlier regular output of one name is compared
// with the text as it comes: the new file is begun where they differ, and one the same to its
// end is kept, touched when committed.
std::FILE* output_open(pending_output& out, const char* name, const file_identity& id,
                       bool keep_unchanged);
// The same for an output kept in memory (out.text once closed, freed by output_discard).
std::FILE* output_open_memory(pending_output& out, const char* name);
// The text of an output kept in memory, once closed, taken from it.
std::string output_take_text(pending_output& out);
// Flushes and closes the stream; false if any write, the flush or the close failed.
bool output_close(pending_output& out, file_ptr& file);
// Renames the new file over the name; false if that fails (the new file stays for discard).
bool output_commit(pending_output& out);
// Removes the new file, if any, and with remove_name also what stands under the name, unless
// it is a device, a pipe or spared.
void output_discard(pending_output& out, bool remove_name);
// While one lives: SIGINT, SIGTERM, SIGHUP and SIGQUIT remove the outputs' new files and then
// end the process as they would have (unless they were ignored when it began); SIGPIPE and
// SIGXFSZ are ignored, so that the write they stand for fails and is reported.
class run_signals {
public:
    run_signals();
    ~run_signals();
    run_signals(const run_signals&) = delete;
    run_signals& operator=(const run_signals&) = delete;
};

// ---- whole program ----
// The start of a pass: scopes back at their root, in pass 3 the object header, then the
// per-pass reset and the implicit area made current.
void begin_pass(assembler_state& st, int pass);
// A run from its options in the given record; its status.
int run_options(assembler_state& st, const trovix::options& o);
// -D texts into defines, in order (start-up, and a command line refused after them).
void apply_defines(assembler_state& st, const std::vector<std::string>& defines);
// More -I folders than a run takes: the complaint, and the run ends.
[[noreturn]] void refuse_include_paths(assembler_state& st);
// Makes the parts of the run that every line reaches: before a record's first use.
void make_run_parts(assembler_state& st);
// The record back to its start state, its parts made (tests, repeated runs).
void reset_assembler(assembler_state& st);

// The source input's part, made with the run.
void make_source_input_part(assembler_state& st);

// A warning about the source, shown once: printed in pass 0 only as "!W file(line): ...\n",
// not counted as an error.
void asm_warning(assembler_state& st, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// ---- message form and warnings (--message-format, --warn, --no-warn, --fatal-warnings) ----
// Any warning: "!W file(line): " and the text, then `end`; nothing under --no-warn; under
// --fatal-warnings an error, counted and limited as one.
void warning_at(assembler_state& st, const char* file, int line, const char* end, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));
void warning_v(assembler_state& st, const char* file, int line, const char* end, const char* fmt, va_list ap);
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

// ---- make dependency file (--deps FILE) ----
// Asks for the dependency file to be written after a successful run.
void deps_request(assembler_state& st, const char* file);
// The target of its rule (--deps-target NAME); the object file name when not given.
void deps_request_target(assembler_state& st, const char* name);
bool deps_requested(assembler_state& st);
// Records an include file under the path it was opened by; each path once, first-opened order.
void deps_note_include(assembler_state& st, const char* path);
// The rule "target: source includes..." and an empty rule per include file, names quoted for
// make; an empty source (standard input) is left out. Returns the name that make cannot read
// back (nothing written for it), or nullptr.
const char* deps_format(assembler_state& st, std::string& out, const std::string& target, const std::string& source);
// Start-up, before any output is created: the file may not be the source, object or listing.
void deps_check_name(assembler_state& st, const file_identity& object, const file_identity& listing);
// After a successful run: writes the file beside its name; a failure is a counted error of
// the run.
void deps_write(assembler_state& st);
// Renames the file written by deps_write over its name; a failure is a counted error.
void deps_commit(assembler_state& st);
// After a failed run: removes the new file and the stale one, unless the name is an input or
// was never checked.
void deps_discard(assembler_state& st);
void deps_reset(assembler_state& st);
// The dependency rule of a run whose outputs are kept in memory (empty when none was asked for).
std::string deps_memory_text(assembler_state& st);

// ---- constants from the command line (--defsym NAME=VALUE) ----
void defsym_request(assembler_state& st, const char* option);
// The same from another option (--define): the messages name it and its argument as given.
void defsym_request_as(assembler_state& st, const char* option, const char* spelled, const char* given);
// Start-up, after the built-in names: each option read; a bad one is reported ("!E (0): ...")
// and, after all of them, ends the run with status 1.
void defsym_check(assembler_state& st);
// The start of every pass, before its first line: each name assigned its value as an equ
// line would assign it, in the order given.
void defsym_begin_pass(assembler_state& st);
void defsym_reset(assembler_state& st);
