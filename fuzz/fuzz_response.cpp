// libFuzzer target over the response-file expander: up to three response files and a choice
// of how the command line names them.
#include "harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_response(data, size);
    return 0;
}
