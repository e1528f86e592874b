// The files of a run: which file a name leads to, the outputs written beside their names and
// renamed over them when the run has succeeded, the make dependency file, and output names.
#pragma once

#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "run_state.hpp"

// ---- file names ----
// The name with the extension of its last component (from its last '.', not counting the dots
// it begins with) replaced by ext, or ext appended when it has none. Result in one shared
// buffer that the next call overwrites.
const char* replace_extension(assembler_state& st, const char* name, const char* ext);
void add_source_directory(assembler_state& st, const char* name);
// The name absolute (against the current folder) and lexically normal: no "." or empty
// component, a ".." taking the component before it away. Given texts are found by it.
std::string absolute_name(const std::string& name);

// ---- file identity ----
file_identity identify_file(const char* name);
file_identity identify_stream(std::FILE* f);
file_identity identify_fd(int fd);
file_identity identify_stat(const struct stat& info);
// Two identities of one regular file, or of one name not made yet. Devices and pipes are never
// the same file: writing one destroys nothing another holds.
bool same_file(const file_identity& a, const file_identity& b);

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

