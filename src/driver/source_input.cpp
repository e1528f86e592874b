// Source input: one line at a time from the macro expansion in progress, else the innermost
// include file, else the main file; the .include directive and its path search.
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "driver.hpp"
#include "../expr/expr.hpp"
#include "../output/output.hpp"
#include "../statements/statements.hpp"
#include "../symbols/symbols.hpp"

// fgets keeps the physical line's chunks of at most 1023 characters as separate lines.
static bool read_chunk(std::FILE* f) {
    return f && std::fgets(asm_state.line_buffer, LINE_BUFFER_SIZE, f) != nullptr;
}

static void end_include_file() {
    include_entry& e = asm_state.include_stack[asm_state.include_depth];
    asm_state.line_number = e.saved_line_number;
    asm_state.file_name = e.saved_file_name;
    if (asm_state.include_count && asm_state.include_area_switched)
        switch_area(asm_state.include_restore_area);
    asm_state.include_area_switched = false;
    if (asm_state.include_count) asm_state.include_count--;
    if (asm_state.debug_info && asm_state.pass == 1 && asm_state.pass1_repeats == 0)
        debug_implicit_file(asm_state.file_name);
    std::fclose(e.stream);
    e.stream = nullptr;
    asm_state.include_depth--;
}

bool read_line() {
    for (;;) {
        if (macro_next_line(asm_state.line_buffer)) break;
        if (asm_state.include_depth >= 0) {
            if (read_chunk(asm_state.include_stack[asm_state.include_depth].stream)) break;
            end_include_file();
            continue;
        }
        if (!read_chunk(asm_state.source_file.get())) return false;
        break;
    }
    // The line ends at its first NUL byte; only a newline right there is the line end.
    size_t len = std::strlen(asm_state.line_buffer);
    if (len && asm_state.line_buffer[len - 1] == '\n') asm_state.line_buffer[len - 1] = 0;
    return true;
}

void close_include_files() {
    for (; asm_state.include_depth >= 0; asm_state.include_depth--) {
        include_entry& e = asm_state.include_stack[asm_state.include_depth];
        if (e.stream) std::fclose(e.stream);
        e.stream = nullptr;
    }
}

std::FILE* open_file(const char* name, bool output) {
    std::FILE* f = std::fopen(name, output ? "w" : "r");
    if (!f) {
        std::fprintf(stderr, "!E %s(%d): cannot open '%s' for %sput\n", asm_state.file_name,
                     asm_state.line_number, name, output ? "out" : "in");
        stop_run(1);
    }
    return f;
}

// Readable and not a directory: a directory opens for reading here but yields no lines.
static bool readable_file(const char* path) {
    struct stat st;
    return access(path, R_OK) == 0 && stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

static constexpr int INCLUDE_NAME_MAX = 254;
static constexpr int INCLUDE_PATH_MAX = 1023;

static void not_found(const char* name) {
    std::fprintf(stderr, "!E %s(%d): file '%s' not found in current directory or in include path(s)\n",
                 asm_state.file_name, asm_state.line_number, name);
    stop_run(1);
}

void include_directive() {
    asm_state.include_count++;

    char name[INCLUDE_NAME_MAX + 1];
    int len = 0;
    int c = skip_blanks();
    if (c == '"' || c == '\'') {
        int quote = c;
        while ((c = get_char()) != 0 && c != quote)
            if (len < INCLUDE_NAME_MAX) name[len++] = static_cast<char>(c);
        name[len] = 0;
    } else {
        if (c) name[len++] = static_cast<char>(c);
        while (is_ident_char(c = get_char()))
            if (len < INCLUDE_NAME_MAX) name[len++] = static_cast<char>(c);
        unget_char(c);
        name[len] = 0;
        char as_written[INCLUDE_NAME_MAX + 1];
        std::memcpy(as_written, name, static_cast<size_t>(len) + 1);
        if (len && define_expand(name, sizeof name) && !name[0]) {
            asm_error("define '%s' has an empty text", as_written);
            asm_state.listing_form = LIST_SOURCE;
            return;
        }
    }

    if (asm_state.include_depth + 1 == MAX_INCLUDE_DEPTH) {
        asm_error("too many include files");
        asm_state.listing_form = LIST_SOURCE;
        return;
    }

    char path[INCLUDE_PATH_MAX + 1];
    const char* chosen = nullptr;
    if (readable_file(name)) {
        chosen = name;
    } else {
        for (const std::string& dir : asm_state.include_paths) {
            if (dir.size() + std::strlen(name) > INCLUDE_PATH_MAX) continue;
            std::snprintf(path, sizeof path, "%s%s", dir.c_str(), name);
            if (readable_file(path)) { chosen = path; break; }
        }
    }
    if (!chosen) not_found(name);
    std::FILE* f = std::fopen(chosen, "r");
    if (!f) not_found(name);
    deps_note_include(chosen);

    include_entry& e = asm_state.include_stack[++asm_state.include_depth];
    e.stream = f;
    e.saved_line_number = asm_state.line_number;
    e.saved_file_name = asm_state.file_name;
    std::snprintf(e.name, sizeof e.name, "%s", name);
    asm_state.file_name = e.name;
    asm_state.line_number = 0;
    if (asm_state.debug_info && asm_state.pass == 1 && asm_state.pass1_repeats == 0)
        debug_implicit_file(chosen);
    asm_state.listing_form = LIST_NONE;
}
