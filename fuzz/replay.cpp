// Replays kept fuzz inputs through the same in-process entry points as the fuzz targets, so
// the ordinary test suite (and CI) re-checks every finding without fuzzing. Each assembler
// input runs twice: the second run must give the same result, or some state survived a reset.
// With --seconds N, an input whose replay takes more than N seconds of processor time fails
// too: the kept timeouts must stay fast.
//
//   fuzz_replay [--seconds N] assembler|response DIR-OR-FILE...
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "harness.hpp"

namespace {

std::string read_all(const std::filesystem::path& path) {
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
        std::fclose(f);
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds_max = 0;   // no limit
    if (argc > 2 && std::strcmp(argv[1], "--seconds") == 0) {
        seconds_max = std::atof(argv[2]);
        argv += 2;
        argc -= 2;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s [--seconds N] assembler|response DIR-OR-FILE...\n", argv[0]);
        return 2;
    }
    const std::string target = argv[1];
    if (target != "assembler" && target != "response") {
        std::fprintf(stderr, "unknown target %s\n", target.c_str());
        return 2;
    }
    std::vector<std::filesystem::path> inputs;
    for (int i = 2; i < argc; ++i) {
        std::filesystem::path p = std::filesystem::absolute(argv[i]);
        if (std::filesystem::is_directory(p)) {
            for (const auto& entry : std::filesystem::directory_iterator(p))
                if (entry.is_regular_file()) inputs.push_back(entry.path());
        } else {
            inputs.push_back(p);
        }
    }
    std::sort(inputs.begin(), inputs.end());

    // The program's own messages would bury the replay's; they go to /dev/null.
    int report = dup(2);
    int saved_out = dup(1);
    int null_fd = open("/dev/null", O_WRONLY);
    std::FILE* out = fdopen(report, "w");
    int failures = 0;
    for (const auto& path : inputs) {
        std::string data = read_all(path);
        const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        bool same = true;
        int status;
        const std::clock_t start = std::clock();
        if (target == "assembler") {
            status = fuzz_assemble(bytes, data.size());
            std::string first = fuzz_last_result();
            fuzz_assemble(bytes, data.size());
            same = first == fuzz_last_result();
        } else {
            status = fuzz_response(bytes, data.size());
        }
        const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(saved_out, 1);
        dup2(report, 2);
        const bool slow = seconds_max > 0 && seconds > seconds_max;
        std::fprintf(out, "%s: status %d, %.2f s%s%s\n", path.filename().c_str(), status, seconds,
                     same ? "" : ", SECOND RUN DIFFERS", slow ? ", TOO SLOW" : "");
        if (!same || slow) ++failures;
    }
    std::fprintf(out, "%zu inputs replayed, %d failures\n", inputs.size(), failures);
    std::fclose(out);
    return failures ? 1 : 0;
}
