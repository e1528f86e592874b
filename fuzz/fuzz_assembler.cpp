// libFuzzer target over the whole assembler: one input is an option byte and a source file
// (with an optional include file), run through every pass with both outputs written.
#include "harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_assemble(data, size);
    return 0;
}
