// trovix-lsp: the language server, over standard input and output.
#include <iostream>

#include "server.hpp"

int main() {
    std::ios::sync_with_stdio(false);
    trovix_lsp::server s;
    return trovix_lsp::serve(std::cin, std::cout, s);
}
