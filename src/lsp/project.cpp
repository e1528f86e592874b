// The options of a document's project. The server writes no file, so whatever asks for one
// (-o, --listing, --deps, --deps-target) is left out; everything else is read by the quiet form
// of the program's own command-line parse, so that an option means exactly what it means to
// trovix, and a command line trovix would refuse is reported as the problem of its file.
//
// Where they come from, for a file: the nearest trovix-lsp.toml in the file's folder or a folder
// above it; without one, the nearest compile_commands.json (in those folders or their build/
// subfolder) that has an entry for the file; without that, the defaults. A workspace root that
// holds the file is the highest folder searched.
//
// trovix-lsp.toml. The keys at the top level apply to every file; a table [file."PATH"] (PATH
// relative to the toml's folder) holds the same keys for that one file: its lists are added
// after the top-level ones, its other values replace them. Paths are relative to the toml's
// folder.
//
//   include = ["inc", "../common"]   # -I DIR, in order
//   define = ["BOARD:board.inc"]     # -D NAME:VALUE, text defines
//   defsym = ["CLOCK=8000000"]       # --defsym NAME=VALUE, constants
//   case_fold = true                 # -c: names match without regard to case
//   no_dummy_text = true             # -n: no implicit area named text
//   debug = 1                        # -g, that many times
//   warn = ["range", "undefined"]    # --warn=range,undefined ("all": both)
//   no_warn = true                   # --no-warn; or a list: no_warn = ["text-data"]
//   fatal_warnings = true            # --fatal-warnings
//   args = ["--debug-prefix-map=/src=."]   # any other trovix options, as written
//   files = ["main.s", "led.s"]      # the project's sources (top level only)
//   main = ["main.s"]                # main files, through which include-only files are
//                                    #   assembled (a per-file table may name its own)
//
//   [file."boot/reset.s"]
//   define = ["VECTORS:boot.inc"]
//   case_fold = false
//
// A key that is not one of these, or a value of another type, is a problem of the file as much
// as a TOML syntax error is: the file's problem is set and the defaults are used.
//
// compile_commands.json: the entry whose "file" (made absolute against its "directory") is the
// document. Its "arguments", or its "command" split as a shell splits it; the words after the
// compiler (after a launcher, the first word whose name begins with "trovix"), without the
// source file itself; relative -I folders and @response files are made absolute against the
// entry's "directory". A response file's own words are read as they stand.
#include "project.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>
#include <toml++/toml.h>

namespace trovix_lsp {

namespace {

namespace fs = std::filesystem;

constexpr const char* toml_name = "trovix-lsp.toml";
constexpr const char* database_name = "compile_commands.json";

// Lexically normal, without a trailing separator.
fs::path normal(const fs::path& p) {
    fs::path n = p.lexically_normal();
    if (!n.has_filename() && n != n.root_path()) n = n.parent_path();
    return n;
}

fs::path against(const fs::path& base, const std::string& name) {
    const fs::path p(name);
    return normal(p.is_absolute() ? p : base / p);
}

bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Whether folder is dir or a folder above it.
bool holds(const fs::path& folder, const fs::path& dir) {
    auto f = folder.begin();
    for (auto d = dir.begin(); f != folder.end() && d != dir.end(); ++f, ++d)
        if (*f != *d) return false;
    return f == folder.end();
}

// The folders searched for a file: its own, and those above it up to the innermost workspace
// root that holds it (or the file system's root).
std::vector<fs::path> folders_up(const fs::path& file, const std::vector<std::string>& roots) {
    const fs::path dir = file.parent_path();
    fs::path bound;
    for (const std::string& r : roots) {
        const fs::path root = normal(r);
        if (holds(root, dir) && std::distance(root.begin(), root.end()) >
                                    std::distance(bound.begin(), bound.end()))
            bound = root;
    }
    std::vector<fs::path> folders;
    for (fs::path d = dir;; d = d.parent_path()) {
        folders.push_back(d);
        if ((!bound.empty() && d == bound) || d == d.parent_path() || d.empty()) break;
    }
    return folders;
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string one_line(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The options a trovix command line gives (words after the program's name, the source last), by
// the program's own parse; a refused one is the problem, with the defaults.
project_options parsed(std::vector<std::string> words, std::string origin) {
    project_options p;
    p.origin = std::move(origin);
    std::vector<char*> argv{const_cast<char*>("trovix")};
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::string printed;
    trovix::options o;
    const int status = trovix::parse_command_line(static_cast<int>(argv.size() - 1), argv.data(), o, printed);
    if (status >= 0) {
        p.problem = first_line(printed);
        if (p.problem.empty())
            p.problem = "trovix refuses the command line (status " + std::to_string(status) + ")";
        return p;
    }
    p.options = std::move(o);
    p.options.source.clear();
    return p;
}

// ---- the words of a command ----

// The file name of a word, as a program is named.
bool names_trovix(const std::string& word) {
    return fs::path(word).filename().string().rfind("trovix", 0) == 0;
}

// The long options that take their argument in the next word when none is attached with '='.
bool long_option_with_argument(const std::string& w) {
    static const char* const names[] = {"--deps", "--deps-target", "--listing", "--defsym",
                                        "--message-format", "--warn", "--debug-prefix-map", "--define"};
    return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return w == n; });
}

bool writes_a_file(const std::string& w) {
    for (const char* n : {"--deps", "--deps-target", "--listing"}) {
        const std::string name = n;
        if (w == name || w.rfind(name + "=", 0) == 0) return true;
    }
    return false;
}

// The words of a trovix command line as the server reads them: what asks for a file to be
// written taken out, the words that name `source` taken out, relative -I folders and response
// files made absolute against base.
std::vector<std::string> words_for_reading(const std::vector<std::string>& words, const fs::path& base,
                                           const fs::path& source) {
    std::vector<std::string> out;
    bool options_ended = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        const bool has_next = i + 1 < words.size();
        if (options_ended || w.size() < 2 || w[0] != '-') {
            if (!w.empty() && w[0] == '@') {
                // Expanded wherever it stands, as the program does. "@-name" would have the
                // file deleted when the server ends: read, not taken.
                std::string name = w.substr(w.size() > 1 && w[1] == '-' ? 2 : 1);
                if (name.empty() && has_next) name = words[++i];
                out.push_back(name.empty() ? w : "@" + against(base, name).string());
            } else if (w.empty() || w == "-" || against(base, w) != source) {
                out.push_back(w);
            }
            continue;
        }
        if (w == "--") {
            options_ended = true;
            out.push_back(w);
            continue;
        }
        if (w[1] == '-') {
            const bool next_is_argument = long_option_with_argument(w) && has_next;
            if (writes_a_file(w)) {
                if (next_is_argument) ++i;
                continue;
            }
            out.push_back(w);
            if (next_is_argument) out.push_back(words[++i]);
            continue;
        }
        // A group of option letters; one that takes an argument ends it, and takes the next word
        // when nothing follows it in this one.
        std::size_t p = 1;
        while (p < w.size() && !std::strchr("lIDo", w[p])) ++p;
        if (p == w.size() || (p + 1 == w.size() && !has_next)) {
            out.push_back(w);
            continue;
        }
        const char letter = w[p];
        if (p > 1) out.push_back(w.substr(0, p));
        const bool attached = p + 1 < w.size();
        const std::string argument = attached ? w.substr(p + 1) : words[++i];
        if (letter == 'o') continue;
        if (letter == 'I') {
            out.push_back("-I" + against(base, argument).string());
        } else if (attached) {
            out.push_back(std::string("-") + letter + argument);
        } else {
            out.push_back(std::string("-") + letter);
            out.push_back(argument);
        }
    }
    return out;
}

// ---- compile_commands.json ----

// A command line split into words as a POSIX shell splits it: blanks between words, '...' as it
// stands, "..." with \" \\ \$ \` escaped, and a backslash elsewhere taking the next character.
std::vector<std::string> split_command(const std::string& command) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (in_word) words.push_back(std::move(word));
            word.clear();
            in_word = false;
            continue;
        }
        in_word = true;
        if (c == '\'') {
            const std::size_t end = command.find('\'', i + 1);
            word += command.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
            i = end == std::string::npos ? command.size() : end;
        } else if (c == '"') {
            for (++i; i < command.size() && command[i] != '"'; ++i) {
                const bool escaped = command[i] == '\\' && i + 1 < command.size() &&
                                     std::strchr("\"\\$`\n", command[i + 1]);
                if (escaped) ++i;
                word += command[i];
            }
        } else if (c == '\\' && i + 1 < command.size()) {
            word += command[++i];
        } else {
            word += c;
        }
    }
    if (in_word) words.push_back(std::move(word));
    return words;
}

struct database_entry {
    fs::path directory, file;
    std::vector<std::string> words;   // the compiler first
};

// The entries of a compilation database; those that are not objects with the fields needed are
// passed over. Throws nlohmann::json::exception for a file that is no JSON.
std::vector<database_entry> read_database(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const nlohmann::json db = nlohmann::json::parse(in);
    std::vector<database_entry> entries;
    if (!db.is_array()) return entries;
    for (const nlohmann::json& e : db) {
        if (!e.is_object()) continue;
        const auto directory = e.find("directory"), file = e.find("file");
        if (directory == e.end() || !directory->is_string() || file == e.end() || !file->is_string())
            continue;
        database_entry entry;
        entry.directory = normal(path.parent_path() / directory->get<std::string>());
        entry.file = against(entry.directory, file->get<std::string>());
        if (const auto args = e.find("arguments"); args != e.end() && args->is_array()) {
            for (const nlohmann::json& a : *args)
                if (a.is_string()) entry.words.push_back(a.get<std::string>());
        } else if (const auto command = e.find("command"); command != e.end() && command->is_string()) {
            entry.words = split_command(command->get<std::string>());
        }
        if (!entry.words.empty()) entries.push_back(std::move(entry));
    }
    return entries;
}

// Where the compiler stands: the first word, unless it is a launcher and a later word is trovix.
std::size_t compiler_at(const std::vector<std::string>& words) {
    if (names_trovix(words[0])) return 0;
    for (std::size_t i = 1; i < words.size(); ++i)
        if (names_trovix(words[i])) return i;
    return 0;
}

// The options of the entry for file in the nearest database of a folder that has one; nullopt
// when no database lists it.
std::optional<project_options> from_databases(const fs::path& file, const std::vector<fs::path>& folders) {
    for (const fs::path& folder : folders) {
        for (const fs::path& path : {folder / database_name, folder / "build" / database_name}) {
            if (!is_file(path)) continue;
            std::vector<database_entry> entries;
            try {
                entries = read_database(path);
            } catch (const nlohmann::json::exception& e) {
                project_options p;
                p.origin = path.string();
                p.problem = one_line(e.what());
                return p;
            }
            for (const database_entry& e : entries) {
                if (e.file != file) continue;
                const auto compiler = static_cast<std::ptrdiff_t>(compiler_at(e.words));
                const std::vector<std::string> after(e.words.begin() + compiler + 1, e.words.end());
                std::vector<std::string> words = words_for_reading(after, e.directory, file);
                words.push_back(file.string());
                return parsed(std::move(words), path.string());
            }
        }
    }
    return std::nullopt;
}

// ---- trovix-lsp.toml ----

// The values of one table of the toml: the top level, or a file's.
struct settings {
    std::vector<std::string> include, define, defsym, warn, args, main, files;
    std::optional<bool> case_fold, no_dummy_text, fatal_warnings;
    std::optional<int64_t> debug;
    std::optional<bool> no_warn;                      // no_warn = true / false
    std::optional<std::vector<std::string>> no_warn_list;   // no_warn = [...]
};

struct toml_problem {
    std::string text;
};

std::string at_line(const toml::node& n) {
    return " (line " + std::to_string(n.source().begin.line) + ")";
}

std::vector<std::string> strings_of(const std::string& key, const toml::node& n) {
    const toml::array* a = n.as_array();
    std::vector<std::string> out;
    if (a) {
        for (const toml::node& item : *a) {
            const std::optional<std::string> s = item.value<std::string>();
            if (!s || !item.is_string()) {
                a = nullptr;
                break;
            }
            out.push_back(*s);
        }
    }
    if (!a) throw toml_problem{key + ": a list of strings expected" + at_line(n)};
    return out;
}

bool boolean_of(const std::string& key, const toml::node& n) {
    if (!n.is_boolean()) throw toml_problem{key + ": true or false expected" + at_line(n)};
    return *n.value<bool>();
}

settings read_settings(const toml::table& t, bool top) {
    settings s;
    for (const auto& [k, v] : t) {
        const std::string key(k.str());
        if (key == "include") s.include = strings_of(key, v);
        else if (key == "define") s.define = strings_of(key, v);
        else if (key == "defsym") s.defsym = strings_of(key, v);
        else if (key == "warn") s.warn = strings_of(key, v);
        else if (key == "args") s.args = strings_of(key, v);
        else if (key == "main") s.main = strings_of(key, v);
        else if (key == "files" && top) s.files = strings_of(key, v);
        else if (key == "case_fold") s.case_fold = boolean_of(key, v);
        else if (key == "no_dummy_text") s.no_dummy_text = boolean_of(key, v);
        else if (key == "fatal_warnings") s.fatal_warnings = boolean_of(key, v);
        else if (key == "no_warn") {
            if (v.is_boolean()) s.no_warn = boolean_of(key, v);
            else if (v.is_array()) s.no_warn_list = strings_of(key, v);
            else throw toml_problem{key + ": true, false or a list of warnings expected" + at_line(v)};
        } else if (key == "debug") {
            const std::optional<int64_t> n = v.is_integer() ? v.value<int64_t>() : std::nullopt;
            if (!n || *n < 0 || *n > 100)
                throw toml_problem{key + ": a count from 0 to 100 expected" + at_line(v)};
            s.debug = n;
        } else if (key == "file" && top) {
            if (!v.is_table()) throw toml_problem{"file: tables [file.\"PATH\"] expected" + at_line(v)};
        } else {
            throw toml_problem{"unknown key '" + key + "'" + at_line(v)};
        }
    }
    return s;
}

// A file's table on the top-level one: lists after, other values instead.
void add(settings& to, const settings& file) {
    for (auto [list, more] : {std::pair{&to.include, &file.include}, std::pair{&to.define, &file.define},
                              std::pair{&to.defsym, &file.defsym}, std::pair{&to.warn, &file.warn},
                              std::pair{&to.args, &file.args}})
        list->insert(list->end(), more->begin(), more->end());
    if (!file.main.empty()) to.main = file.main;
    if (file.case_fold) to.case_fold = file.case_fold;
    if (file.no_dummy_text) to.no_dummy_text = file.no_dummy_text;
    if (file.fatal_warnings) to.fatal_warnings = file.fatal_warnings;
    if (file.debug) to.debug = file.debug;
    if (file.no_warn || file.no_warn_list) {
        to.no_warn = file.no_warn;
        to.no_warn_list = file.no_warn_list;
    }
}

struct project_toml {
    fs::path path, folder;
    settings top;
    settings for_file;       // the top level with the file's tables added
    bool file_has_main = false;   // a table of the file's names its mains
};

// The toml read for one file; throws toml_problem.
project_toml read_toml(const fs::path& path, const fs::path& file) {
    project_toml p;
    p.path = path;
    p.folder = path.parent_path();
    toml::table t;
    try {
        t = toml::parse_file(path.string());
    } catch (const toml::parse_error& e) {
        throw toml_problem{one_line(e.description()) + " (line " + std::to_string(e.source().begin.line) +
                           ", column " + std::to_string(e.source().begin.column) + ")"};
    }
    p.top = read_settings(t, true);
    p.for_file = p.top;
    if (const toml::table* files = t["file"].as_table()) {
        for (const auto& [k, v] : *files) {
            const toml::table* one = v.as_table();
            if (!one)
                throw toml_problem{"file.\"" + std::string(k.str()) + "\": a table expected" + at_line(v)};
            const settings s = read_settings(*one, false);
            if (against(p.folder, std::string(k.str())) != file) continue;
            add(p.for_file, s);
            p.file_has_main |= !s.main.empty();
        }
    }
    return p;
}

std::string joined(const std::vector<std::string>& items) {
    std::string s;
    for (const std::string& i : items) s += (s.empty() ? "" : ",") + i;
    return s;
}

// The command line a toml stands for, for file.
std::vector<std::string> toml_words(const project_toml& p, const fs::path& file) {
    const settings& s = p.for_file;
    std::vector<std::string> words;
    if (s.case_fold.value_or(false)) words.push_back("-c");
    if (s.no_dummy_text.value_or(false)) words.push_back("-n");
    for (int64_t i = 0; i < s.debug.value_or(0); ++i) words.push_back("-g");
    for (const std::string& dir : s.include) words.push_back("-I" + against(p.folder, dir).string());
    // Values joined to their options: a word of its own that began with '@' would be read as a
    // response file.
    for (const std::string& d : s.define) {
        if (d.empty()) words.push_back("-D");   // and the empty word: as `-D ""` is read
        words.push_back(d.empty() ? d : "-D" + d);
    }
    for (const std::string& d : s.defsym) words.push_back("--defsym=" + d);
    if (!s.warn.empty()) words.push_back("--warn=" + joined(s.warn));
    if (s.no_warn.value_or(false)) words.push_back("--no-warn");
    if (s.no_warn_list && !s.no_warn_list->empty()) words.push_back("--no-warn=" + joined(*s.no_warn_list));
    if (s.fatal_warnings.value_or(false)) words.push_back("--fatal-warnings");
    const std::vector<std::string> args = words_for_reading(s.args, p.folder, file);
    words.insert(words.end(), args.begin(), args.end());
    words.push_back(file.string());
    return words;
}

std::optional<fs::path> nearest_toml(const std::vector<fs::path>& folders) {
    for (const fs::path& folder : folders)
        if (is_file(folder / toml_name)) return folder / toml_name;
    return std::nullopt;
}

}  // namespace

project_options options_for(const std::string& file, const std::vector<std::string>& roots) {
    const fs::path source = normal(file);
    const std::vector<fs::path> folders = folders_up(source, roots);
    if (const std::optional<fs::path> path = nearest_toml(folders)) {
        try {
            const project_toml p = read_toml(*path, source);
            return parsed(toml_words(p, source), path->string());
        } catch (const toml_problem& problem) {
            project_options p;
            p.origin = path->string();
            p.problem = problem.text;
            return p;
        }
    }
    if (std::optional<project_options> p = from_databases(source, folders)) return std::move(*p);
    return {};
}

std::vector<std::string> project_files(const std::vector<std::string>& roots) {
    std::vector<std::string> files;
    std::set<std::string> seen;
    auto take = [&](const fs::path& f) {
        if (seen.insert(f.string()).second) files.push_back(f.string());
    };
    for (const std::string& r : roots) {
        const fs::path root = normal(r);
        if (is_file(root / toml_name)) {
            try {
                const project_toml p = read_toml(root / toml_name, fs::path());
                for (const std::string& f : p.top.files) take(against(root, f));
                for (const std::string& f : p.top.main) take(against(root, f));
            } catch (const toml_problem&) {
                // options_for tells what is wrong with it, for each of its files.
            }
        }
        for (const fs::path& path : {root / database_name, root / "build" / database_name}) {
            if (!is_file(path)) continue;
            try {
                for (const database_entry& e : read_database(path)) {
                    const std::string ext = e.file.extension().string();
                    const bool source = ext == ".s" || ext == ".asm" || ext == ".S";
                    if (source || names_trovix(e.words[compiler_at(e.words)])) take(e.file);
                }
            } catch (const nlohmann::json::exception&) {
                // As above.
            }
        }
    }
    return files;
}

std::vector<std::string> mains_for(const std::string& file, const std::vector<std::string>& roots) {
    const fs::path source = normal(file);
    const std::optional<fs::path> path = nearest_toml(folders_up(source, roots));
    if (!path) return {};
    project_toml p;
    try {
        p = read_toml(*path, source);
    } catch (const toml_problem&) {
        return {};
    }
    std::vector<std::string> mains;
    for (const std::string& m : p.for_file.main) {
        const fs::path main = against(p.folder, m);
        if (main == source) return {};
        if (std::find(mains.begin(), mains.end(), main.string()) == mains.end())
            mains.push_back(main.string());
    }
    if (p.file_has_main) return mains;
    // Which of the mains open the file: each assembled, its includes as the run opened them.
    std::vector<std::string> including;
    for (const std::string& main : mains) {
        project_options o = options_for(main, roots);
        o.options.source = main;
        trovix::run_facts facts;
        trovix::run_controls controls;
        controls.facts = &facts;
        trovix::assemble(o.options, {}, trovix::output_mode::memory, [](const trovix::diagnostic&) {},
                         controls);
        const bool opens = std::any_of(facts.includes.begin(), facts.includes.end(),
                                       [&](const trovix::include_fact& i) {
                                           return i.path != 0 && i.path < facts.files.size() &&
                                                  normal(facts.files[i.path]) == source;
                                       });
        if (opens) including.push_back(main);
    }
    return including;
}

std::string absolute_path(const std::string& base, const std::string& name) {
    return against(base, name).string();
}

}  // namespace trovix_lsp
