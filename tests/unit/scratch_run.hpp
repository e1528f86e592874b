// Runs of the whole program in-process, in a private scratch folder, with everything they
// leave: status, standard output and error, object file and listing.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "driver/asmain.hpp"
#include "util/diagnostics.hpp"
#include "util/files.hpp"
#include "util/source.hpp"
#include "library/command_line.hpp"
#include "passes/passes.hpp"
#include "plain_passes.hpp"
#include "util/util.hpp"

struct run_result {
    int status;
    shortcut_counts shortcuts;     // what the shortcuts between passes did
    std::string out, err;
    std::string object, listing;   // contents; empty when the file is missing
    bool has_object, has_listing;
};

// A private folder to run in; the program is run as "trovix ARGS..." with the folder current.
class scratch {
public:
    scratch() {
        char tmpl[] = "/tmp/trovix-run-XXXXXX";
        dir_ = mkdtemp(tmpl);
        // Another test in this process may have left the working folder removed.
        std::error_code gone;
        home_ = std::filesystem::current_path(gone);
        if (gone) home_ = "/";
    }
    ~scratch() {
        std::error_code ignored;
        std::filesystem::current_path(home_, ignored);
        std::filesystem::remove_all(dir_, ignored);
    }
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;

    void write(const std::string& name, const std::string& text) const {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    void mkdir(const std::string& name) const { std::filesystem::create_directories(dir_ / name); }
    bool exists(const std::string& name) const { return std::filesystem::exists(dir_ / name); }
    std::filesystem::path at(const std::string& name) const { return dir_ / name; }
    std::string text(const std::string& name) const { return read((dir_ / name).c_str()); }

    run_result run(std::vector<std::string> args, const char* object = "in.o",
                   const char* listing = "in.lis") const {
        add_plain_passes(args);
        std::vector<char*> argv;
        std::string program = "trovix";
        argv.push_back(program.data());
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::filesystem::current_path(dir_);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        run_result r{};
        {
            assembler_state st;
            if (prepare) prepare(st);
            r.status = assemble_command(st, static_cast<int>(argv.size() - 1), argv.data());
            r.shortcuts = st.shortcut_stats;
        }
        r.out = testing::internal::GetCapturedStdout();
        r.err = testing::internal::GetCapturedStderr();
        remove_temporary_response_files();
        r.has_object = std::filesystem::exists(object);
        r.has_listing = std::filesystem::exists(listing);
        r.object = read(object);
        r.listing = read(listing);
        std::filesystem::current_path(home_);
        return r;
    }

    // Settings of the run that no option reaches (limits lowered for a test, a shortcut off).
    std::function<void(assembler_state&)> prepare;

private:
    static std::string read(const char* name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::path dir_, home_;
};

