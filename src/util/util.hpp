// Support library: response files and the internal consistency report.
#pragma once

char** expand_response_files(int* argc, char** argv);
// Names a failed internal check and ends the run with status 1.
[[noreturn]] void report_internal_error(const char* condition, const char* unit, int line);
