#include <cstdio>

#include "asmain.hpp"

int main(int argc, char** argv) {
    // Messages go out a line at a time, each in one write, however many a run prints.
    static char stdout_buffer[256], stderr_buffer[256];
    std::setvbuf(stdout, stdout_buffer, _IOLBF, sizeof stdout_buffer);
    std::setvbuf(stderr, stderr_buffer, _IOLBF, sizeof stderr_buffer);
    return trovix_main(argc, argv);
}
