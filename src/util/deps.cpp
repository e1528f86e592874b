// The make dependency file of --deps: the include files opened during the run (each once, under
// the path it was opened by, first-opened order), and the rule written after a successful run,
// with names quoted as make reads them back and an empty rule per include file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>

#include "diagnostics.hpp"
#include "files.hpp"
#include "source.hpp"
#include "effects.hpp"

// What --deps keeps of a run: the names asked for and the includes opened.
struct deps_state {
    std::string file;                              // the --deps FILE; empty: not asked for
    std::string target;                            // --deps-target; empty: the object file
    bool name_checked = false;                     // names neither the source nor an output
    std::deque<std::string> includes;              // stable storage behind the views below
    std::unordered_set<std::string_view> seen;     // include paths already recorded
    pending_output output;                         // the file as written, until renamed
};

namespace {

deps_state& D(assembler_state& st) { return unit_state(st.deps); }

// How make reads a character back. Quoted characters get a backslash; blanks also double the
// backslashes right before them. The rest of the characters stand for themselves.
enum quote_kind : unsigned char {
    Q_PLAIN,
    Q_BACKSLASH,          // "\c"
    Q_BACKSLASH_TARGET,   // "\c" in a target only (a bare '%' there makes a pattern rule)
    Q_BLANK,              // backslashes before it doubled, then "\c"
    Q_DOLLAR,             // "$$"
    Q_NONE,               // no spelling make reads back as this character
};

//          character  how
struct quote_row { char c; quote_kind kind; };
constexpr quote_row quote_rows[] = {
    {' ', Q_BLANK},   {'\t', Q_BLANK},
    {'#', Q_BACKSLASH}, {':', Q_BACKSLASH}, {'*', Q_BACKSLASH}, {'?', Q_BACKSLASH},
    {'[', Q_BACKSLASH},
    {'%', Q_BACKSLASH_TARGET},
    {'$', Q_DOLLAR},
    // a line end ends the rule, ';' starts a recipe, '=' makes a variable assignment,
    // '|' starts order-only prerequisites, '(' names an archive member
    {'\n', Q_NONE}, {'\r', Q_NONE}, {';', Q_NONE}, {'=', Q_NONE}, {'|', Q_NONE},
    {'(', Q_NONE},
};
static_assert(std::size(quote_rows) == 15);

constexpr quote_kind quote_of(char c) {
    for (const quote_row& row : quote_rows)
        if (row.c == c) return row.kind;
    return Q_PLAIN;
}
static_assert(quote_of(' ') == Q_BLANK && quote_of('$') == Q_DOLLAR && quote_of('a') == Q_PLAIN);

// Appends the name as make reads it; false if make cannot read it back.
bool append_quoted(std::string& out, std::string_view name, bool target) {
    if (name.empty()) return false;
    size_t backslashes = 0;   // run of backslashes just written
    for (char c : name) {
        switch (quote_of(c)) {
        case Q_NONE: return false;
        case Q_BLANK: out.append(backslashes + 1, '\\'); break;
        case Q_BACKSLASH: out += '\\'; break;
        case Q_BACKSLASH_TARGET: if (target) out += '\\'; break;
        case Q_DOLLAR: out += '$'; break;
        case Q_PLAIN: break;
        }
        out += c;
        backslashes = c == '\\' ? backslashes + 1 : 0;
    }
    return true;
}

bool is_regular_path(const char* path) { return identify_file(path).regular; }

// The input the dependency file would overwrite, or nullptr. Devices such as /dev/null are
// shared harmlessly.
const char* overwritten_input(assembler_state& st) {
    const deps_state& deps = D(st);
    const file_identity file = identify_file(deps.file.c_str());
    if (same_file(file, st.source_identity)) return st.source_name.c_str();
    for (const std::string& inc : deps.includes)
        if (same_file(file, identify_file(inc.c_str()))) return inc.c_str();
    return nullptr;
}

}  // namespace

void deps_request(assembler_state& st, const char* file) { D(st).file = file; }

void deps_request_target(assembler_state& st, const char* name) { D(st).target = name; }

bool deps_requested(assembler_state& st) { return !D(st).file.empty(); }

void deps_note_include(assembler_state& st, const char* path) {
    deps_state& deps = D(st);
    if (deps.seen.count(std::string_view(path))) return;
    deps.includes.emplace_back(path);
    deps.seen.insert(deps.includes.back());
}

const char* deps_format(assembler_state& st, std::string& out, const std::string& target, const std::string& source) {
    const deps_state& deps = D(st);
    out.clear();
    if (!append_quoted(out, target, true)) return target.c_str();
    out += ':';
    // Standard input is no file make could look at: the rule then names the includes only.
    if (!source.empty()) {
        out += ' ';
        if (!append_quoted(out, source, false)) return source.c_str();
    }
    for (const std::string& inc : deps.includes) {
        out += " \\\n ";
        if (!append_quoted(out, inc, false)) return inc.c_str();
    }
    out += '\n';
    // An empty rule per include file: make then takes a deleted include as out of date
    // instead of stopping with "No rule to make target".
    for (const std::string& inc : deps.includes) {
        out += '\n';
        append_quoted(out, inc, true);
        out += ":\n";
    }
    return nullptr;
}

void deps_check_name(assembler_state& st, const file_identity& object, const file_identity& listing) {
    if (!deps_requested(st)) return;
    deps_state& deps = D(st);
    const char* file = deps.file.c_str();
    const char* clash = overwritten_input(st);
    if (!clash) {
        const file_identity deps_file = identify_file(file);
        if (same_file(deps_file, object)) clash = st.object_name.c_str();
        else if (!st.listing_name.empty() && same_file(deps_file, listing))
            clash = st.listing_name.c_str();
    }
    if (clash) {
        asm_error_at(st, st.source_name.c_str(), 0, "dependency file %s would overwrite %s",
                     file, clash);
        stop_run(1);
    }
    deps.name_checked = true;
}

void deps_write(assembler_state& st) {
    if (!deps_requested(st)) return;
    deps_state& deps = D(st);
    const char* file = deps.file.c_str();
    const char* source = st.source_name.c_str();
    if (const char* clash = overwritten_input(st)) {
        asm_error_at(st, source, 0, "dependency file %s would overwrite %s", file, clash);
        return;
    }
    std::string text;
    const std::string no_source;
    const std::string& named = st.source_is_stdin ? no_source : st.source_name;
    const std::string& target = deps.target.empty() ? st.object_name : deps.target;
    if (const char* bad = deps_format(st, text, target, named)) {
        asm_error_at(st, source, 0, "file name %s cannot be written to a dependency file", bad);
        return;
    }
    // Beside its name, as the object is, and renamed over it with the other outputs.
    file_ptr f(st.memory_outputs
                   ? output_open_memory(deps.output, file)
                   : output_open(deps.output, file, identify_file(file), st.shortcuts_enabled));
    if (!f) {
        asm_error_at(st, source, 0, "cannot create dependency file %s", file);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), f.get());   // a failure shows when it is closed
    if (!output_close(deps.output, f))
        asm_error_at(st, source, 0, "cannot write dependency file %s: %s", file, std::strerror(errno));
}

void deps_commit(assembler_state& st) {
    deps_state& deps = D(st);
    if (!output_commit(deps.output))
        asm_error_at(st, st.source_name.c_str(), 0, "cannot write dependency file %s: %s",
                     deps.file.c_str(), std::strerror(errno));
}

void deps_discard(assembler_state& st) {
    deps_state& deps = D(st);
    output_discard(deps.output, false);
    if (!deps_requested(st) || !deps.name_checked || st.memory_outputs) return;
    if (is_regular_path(deps.file.c_str()) && !overwritten_input(st)) std::remove(deps.file.c_str());
}

void deps_reset(assembler_state& st) { D(st) = deps_state{}; }

std::string deps_memory_text(assembler_state& st) { return output_take_text(D(st).output); }
