// The unit tests run twice in the suite: as they are, and with every shortcut between passes
// off (TROVIX_TEST_PLAIN_PASSES set, see tests/CMakeLists.txt). Whole runs then get
// --plain-passes in front of their arguments; the in-process fixture switches the shortcuts off.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

inline bool plain_passes_tests() {
    static const bool on = std::getenv("TROVIX_TEST_PLAIN_PASSES") != nullptr;
    return on;
}

// The arguments after the program name, with --plain-passes in front when the suite asks.
inline void add_plain_passes(std::vector<std::string>& args) {
    if (plain_passes_tests()) args.insert(args.begin(), "--plain-passes");
}
