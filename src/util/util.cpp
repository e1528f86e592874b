// STUB
#include "util.hpp"
char** expand_response_files(int*, char** argv) { return argv; }
