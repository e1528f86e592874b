// Support library: response-file expansion and the internal consistency report.
// Both are still minimal: arguments pass through unchanged, and the report gives its first line.
#include <cstdio>

#include "util.hpp"
#include "../driver/driver.hpp"

char** expand_response_files(int*, char** argv) { return argv; }

void report_internal_error(const char*, const char*, int) {
    std::fputs("!X The compiler has failed an internal consistency check. This may be due\n", stderr);
    stop_run(1);
}
