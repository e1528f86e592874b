// trovix-lsp: the language server, over standard input and output.
#include <cstdio>
#include <cstring>
#include <iostream>

#include "server.hpp"

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("trovix-lsp %s\n", TROVIX_VERSION);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("Usage: trovix-lsp\n"
                    "The language server of trovix: the Language Server Protocol on standard input and\n"
                    "output, for an editor to start. The manual page tells more: man trovix-lsp\n");
        return 0;
    }
    // Both options have returned by this point, so whatever arguments remain end the program with
    // status 2 and a message on standard error.
    if (argc > 1) {
        std::fprintf(stderr, "trovix-lsp: takes no arguments (--help, --version); it is started by an editor\n");
        return 2;
    }
    // This has to precede the first use of the streams; the printf calls above are on paths that
    // have already returned.
    std::ios::sync_with_stdio(false);
    trovix_lsp::server s;
    return s.serve(std::cin, std::cout);
}
