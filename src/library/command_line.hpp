// The command line as the program reads it, for the library and the tests.
#pragma once

#include <trovix/trovix.hpp>

#include "../util/run_state.hpp"

// The command line read as the program reads it: -1, or the status the program ends with.
// With printed, nothing is printed: the program's texts, from either stream, are appended there.
int parse_options(int argc, char** argv, trovix::options& out, std::string* printed = nullptr);
// One run of the program's command line in the given record (the tests read what it left),
// its messages printed as the program prints them.
int assemble_command(assembler_state& st, int argc, char** argv);
