// The in-process entry points shared by the fuzz targets (built with clang and libFuzzer) and
// by the regression replay of the test suite (built with the normal compiler): one input in,
// one whole run of the program, and the checks every run must pass whatever the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One assembler run. The first input byte chooses options (see harness.cpp), the rest is the
// source, optionally followed by an include file after a "\n%%\n" line. Returns the exit
// status; a broken promise (bad status, an output left behind by a failed run, a malformed
// object file) aborts the process, so the fuzzer and the replay both see it as a crash.
int fuzz_assemble(const uint8_t* data, size_t size);

// One response-file expansion: up to three response files cut from the input at "\n%%\n"
// lines; the first byte chooses how the command line names them.
int fuzz_response(const uint8_t* data, size_t size);

// What the last fuzz_assemble run left behind: status, object file and listing, for the
// replay's check that a second run of the same input gives the same result.
std::string fuzz_last_result();
