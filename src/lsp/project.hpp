// The options a document is assembled with: those of the project it belongs to, from the
// project's trovix-lsp.toml or its compile_commands.json.
#pragma once

#include <string>
#include <vector>

#include <trovix/trovix.hpp>

namespace trovix_lsp {

struct project_options {
    trovix::options options;      // source not set; no object, listing or deps asked for
    std::string origin;           // the file the options came from ("" : none found, defaults)
    std::string problem;          // what was wrong with that file, one line; "" when nothing
};

// The options for the source file at the absolute path `file`: from the nearest
// trovix-lsp.toml in the file's folder or a folder above it, else from the nearest
// compile_commands.json (in the same folders, and in their build/ subfolder) that lists the
// file, else the defaults. The workspace root folders (may be empty) bound the search upward
// when the file is inside one.
project_options options_for(const std::string& file, const std::vector<std::string>& roots);

// The source files the projects at the roots name (for workspace-wide symbol search), absolute,
// each once: the compile_commands.json entries (in a root or its build/ subfolder) whose file
// ends in .s, .asm or .S or whose command runs trovix, and the `files` and `main` files of a
// trovix-lsp.toml in a root.
std::vector<std::string> project_files(const std::vector<std::string>& roots);

// When the nearest trovix-lsp.toml names main files (key `main`), those that include this file,
// as absolute paths, so that an include-only file is assembled through them. A per-file table's
// `main` is taken as it stands; the top-level ones are assembled (from disk) to see which of
// them open the file. Empty for a main file itself, and without a toml.
std::vector<std::string> mains_for(const std::string& file, const std::vector<std::string>& roots);

// The name made absolute against base (when it is relative) and lexically normal.
std::string absolute_path(const std::string& base, const std::string& name);

}  // namespace trovix_lsp
