// Assembles every file named on the command line at once, each on a thread of its own, in one
// process: each run writes its object and listing beside its source, as `trovix FILE` does.
//
//     embed_example FILE...
//     embed_example OPTION... -- FILE...     (trovix's options, the same for every run)
//
// Prints nothing but the runs' messages, on standard error, each file's together, in the order
// the files were named; ends with the highest status of the runs.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <trovix/trovix.hpp>

int main(int argc, char** argv) {
    std::vector<char*> args(argv + 1, argv + argc);
    trovix::options common;
    const auto dashes = std::find_if(args.begin(), args.end(),
                                     [](const char* a) { return std::strcmp(a, "--") == 0; });
    std::vector<char*> files(dashes == args.end() ? args.begin() : dashes + 1, args.end());
    if (files.empty()) {
        std::fprintf(stderr, "usage: embed_example [OPTION... --] FILE...\n");
        return 1;
    }
    if (dashes != args.end()) {
        // The options are read as trovix reads its command line, with the first file as the
        // source: a bad one is reported as trovix reports it, and nothing is assembled.
        std::string program = "trovix", end_of_options = "--";
        std::vector<char*> command{program.data()};
        command.insert(command.end(), args.begin(), dashes);
        command.push_back(end_of_options.data());
        command.push_back(files.front());
        command.push_back(nullptr);
        const int status = trovix::parse_command_line(static_cast<int>(command.size() - 1),
                                                      command.data(), common);
        if (status >= 0) return status;
    }

    struct run {
        std::string messages;
        int status = 0;
    };
    std::vector<run> runs(files.size());
    std::vector<std::thread> threads;
    threads.reserve(files.size());
    // Every thread waits until all have been made, so that the runs overlap even when each is
    // over sooner than a thread is started.
    std::latch start(static_cast<std::ptrdiff_t>(files.size()));
    for (std::size_t i = 0; i < files.size(); ++i) {
        threads.emplace_back([&, i] {
            trovix::options o = common;
            o.source = files[i];
            start.arrive_and_wait();
            const trovix::result r = trovix::assemble(o);
            for (const trovix::diagnostic& d : r.diagnostics)
                runs[i].messages += trovix::render(d, o.gnu_messages, o.program_name);
            runs[i].status = r.status;
        });
    }
    int status = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        threads[i].join();
        std::fwrite(runs[i].messages.data(), 1, runs[i].messages.size(), stderr);
        status = std::max(status, runs[i].status);
    }
    return status;
}
