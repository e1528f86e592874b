// The trovix program: the command line read into options, one run of the library on them, and
// each message printed as it comes, in the form the options ask for.
#include "asmain.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include <trovix/trovix.hpp>

namespace {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file opened later
// takes its number (and gets the messages meant for standard error).
void open_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is the one just found closed.
        const int got = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (got >= 0 && got != fd) ::close(got);
    }
}

}  // namespace

int trovix_main(int argc, char** argv) {
    open_standard_descriptors();
    trovix::options options;
    int status = trovix::parse_command_line(argc, argv, options);
    if (status < 0) {
        const bool gnu = options.gnu_messages;
        const std::string program = options.program_name;
        status = trovix::assemble(options, {}, trovix::output_mode::files,
                                  [&](const trovix::diagnostic& d) {
                                      const std::string text = trovix::render(d, gnu, program);
                                      std::fwrite(text.data(), 1, text.size(),
                                                  d.standard_output ? stdout : stderr);
                                  })
                     .status;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}
