// Source input: the main file and the include files it names, a line at a time, each pass.
#pragma once

#include <cstdio>

#include "run_state.hpp"

constexpr int INCLUDE_NAME_MAX = 254;   // the name of an include file as written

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
// Closes include files still open (end of a pass, or a stop).
void close_include_files(assembler_state& st);
// Forgets the include files read in this run.
void include_files_reset(assembler_state& st);
// Gives back the text of an include file that ended, unless it was included more than once;
// it is read again when next included.
void release_include_text(include_text* inc);
// The main file back at its first line, for the next pass.
void rewind_source(assembler_state& st);

// The source input's part, made with the run.
void make_source_input_part(assembler_state& st);
// The include file of that name becomes the file being read (the include count already raised);
// its path as opened, or nullptr when it is refused (the message given).
const char* enter_include(assembler_state& st, const char* name);
// The path the include file at that depth of the include stack was opened by.
const char* include_path_at(assembler_state& st, int depth);
