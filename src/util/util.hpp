// Support library: response files and the internal consistency report.
#pragma once

struct assembler_state;


char** expand_response_files(assembler_state& st, int* argc, char** argv);
// Names a failed internal check and ends the run with status 1.
[[noreturn]] void report_internal_error(assembler_state& st, const char* condition, const char* unit, int line);

// The exit handler of the "@-" files: deletes every one expanded so far, in order, ignoring
// failures, and empties the list.
void remove_temporary_response_files();
// The program directory from the name the program was invoked by (argv[0]).
void set_program_directory(assembler_state& st, const char* invoked);
// argv[0] up to and including its last '/' or '\', as the last expansion saw it.
const char* program_directory(assembler_state& st);
// Whether a value of the VRX variable chooses the chip maker's support contact.
bool vrx_selects_chip_maker(const char* value);
// Forgets the program directory. The "@-" list is kept (it is not run memory): those files
// are still due at exit.
void util_reset(assembler_state& st);
