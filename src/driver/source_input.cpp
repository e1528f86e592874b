// Source input: one line at a time from the macro expansion in progress, else the innermost
// include file, else the main file; the .include directive and its path search.
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "driver.hpp"
#include "../expr/expr.hpp"
#include "../output/output.hpp"
#include "../statements/statements.hpp"
#include "../symbols/symbols.hpp"

// Every pass reads the whole source again, so lines are cut from a large block of the file
// instead of being read with one library call each. The chunks are the ones fgets would give:
// up to and including the newline, at most 1023 characters, so a longer physical line still
// reads as several lines.
namespace {

constexpr std::size_t READER_BLOCK = 1 << 16;
static_assert(READER_BLOCK >= 2 * LINE_BUFFER_SIZE);
// The line end is searched 16 bytes at a time; a search that starts near the end of the
// filled part reads into this margin, and what it finds there is never taken.
constexpr std::size_t SCAN_WIDTH = 16;
static_assert(LINE_BUFFER_SIZE % SCAN_WIDTH == 0);

struct line_reader {
    std::FILE* stream;
    std::size_t pos;    // next unread byte of block
    std::size_t end;    // bytes of block filled
    bool at_eof;
    char block[READER_BLOCK + SCAN_WIDTH];
};

// 0: the main file; 1 + depth: the include file at that depth of the include stack.
line_reader readers[1 + MAX_INCLUDE_DEPTH];

void attach_reader(line_reader& r, std::FILE* f) {
    r.stream = f;
    r.pos = 0;
    r.end = 0;
    r.at_eof = false;
}

void refill(line_reader& r) {
    std::memmove(r.block, r.block + r.pos, r.end - r.pos);
    r.end -= r.pos;
    r.pos = 0;
    while (r.end < READER_BLOCK && !r.at_eof) {
        std::size_t got = std::fread(r.block + r.end, 1, READER_BLOCK - r.end, r.stream);
        if (got == 0) r.at_eof = true;
        r.end += got;
    }
}

// Copies the text of start[0, max) up to its first newline or NUL into the line buffer and
// returns where that stopped (max when neither comes). Whole 16-byte pieces are copied: the
// piece holding the stop is the last, so the copy ends within the 1024-byte line buffer.
std::size_t copy_to_line_end(const char* start, std::size_t max) {
    char* out = asm_state.line_buffer;
#if defined(__SSE2__)
    const __m128i newline = _mm_set1_epi8('\n');
    const __m128i nul = _mm_setzero_si128();
    for (std::size_t k = 0; k < max; k += SCAN_WIDTH) {
        __m128i piece = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start + k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), piece);
        unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(piece, newline), _mm_cmpeq_epi8(piece, nul))));
        if (hits) {
            std::size_t at = k + static_cast<std::size_t>(__builtin_ctz(hits));
            return at < max ? at : max;
        }
    }
    return max;
#else
    std::size_t at = 0;
    for (; at < max && start[at] != '\n' && start[at] != 0; ++at) out[at] = start[at];
    return at;
#endif
}

// One chunk as fgets gives it; the line is its text up to the first NUL, without the newline
// that ends it.
bool read_chunk(line_reader& r) {
    if (!r.stream) return false;
    if (r.end - r.pos < LINE_BUFFER_SIZE && !r.at_eof) refill(r);
    std::size_t avail = r.end - r.pos;
    if (avail == 0) return false;
    std::size_t max = avail < LINE_BUFFER_SIZE - 1 ? avail : LINE_BUFFER_SIZE - 1;
    const char* start = r.block + r.pos;
    std::size_t len = copy_to_line_end(start, max);
    asm_state.line_buffer[len] = 0;
    std::size_t n = len;
    if (len < max) {
        if (start[len] == '\n') {
            n = len + 1;
        } else {   // a NUL: the chunk still runs to its newline
            const void* newline = std::memchr(start + len, '\n', max - len);
            n = newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - start) + 1
                        : max;
        }
    }
    r.pos += n;
    return true;
}

}  // namespace

void rewind_source() {
    std::FILE* f = asm_state.source_file.get();
    if (f) std::rewind(f);
    attach_reader(readers[0], f);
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
    attach_reader(readers[1 + asm_state.include_depth], nullptr);
    asm_state.include_depth--;
}

bool read_line() {
    for (;;) {
        if (macro_next_line(asm_state.line_buffer)) {
            // The line ends at its first NUL byte; only a newline right there is the line end.
            size_t len = std::strlen(asm_state.line_buffer);
            if (len && asm_state.line_buffer[len - 1] == '\n') asm_state.line_buffer[len - 1] = 0;
            return true;
        }
        if (asm_state.include_depth >= 0) {
            if (read_chunk(readers[1 + asm_state.include_depth])) return true;
            end_include_file();
            continue;
        }
        // A source opened since the last rewind (a new run in this process) starts afresh.
        if (readers[0].stream != asm_state.source_file.get())
            attach_reader(readers[0], asm_state.source_file.get());
        return read_chunk(readers[0]);
    }
}

void close_include_files() {
    for (; asm_state.include_depth >= 0; asm_state.include_depth--) {
        include_entry& e = asm_state.include_stack[asm_state.include_depth];
        if (e.stream) std::fclose(e.stream);
        e.stream = nullptr;
        attach_reader(readers[1 + asm_state.include_depth], nullptr);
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

// Readable and a regular file: a directory opens for reading here but yields no lines, and a
// device or pipe would not read the same in every pass, or never end (/dev/zero).
static bool readable_file(const char* path) {
    struct stat st;
    return access(path, R_OK) == 0 && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

static bool same_file(std::FILE* a, std::FILE* b) {
    struct stat sa, sb;
    return a && b && fstat(fileno(a), &sa) == 0 && fstat(fileno(b), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A file that is being read already would include itself again at every level, multiplying
// its lines until the nesting limit (a few such lines per level never end in practice); an
// output file grows while it is read in the last pass.
static bool refuse_include(std::FILE* f, const char* name) {
    bool output = same_file(f, asm_state.object_file.get()) || same_file(f, asm_state.listing_file.get());
    bool open = same_file(f, asm_state.source_file.get());
    for (int i = 0; i <= asm_state.include_depth && !open; ++i)
        open = same_file(f, asm_state.include_stack[i].stream);
    if (output) asm_error("cannot include output file '%s'", name);
    else if (open) asm_error("recursive include of file '%s'", name);
    else return false;
    std::fclose(f);
    asm_state.listing_form = LIST_SOURCE;
    return true;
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
    if (refuse_include(f, name)) return;
    deps_note_include(chosen);

    include_entry& e = asm_state.include_stack[++asm_state.include_depth];
    e.stream = f;
    attach_reader(readers[1 + asm_state.include_depth], f);
    e.saved_line_number = asm_state.line_number;
    e.saved_file_name = asm_state.file_name;
    std::snprintf(e.name, sizeof e.name, "%s", name);
    asm_state.file_name = e.name;
    asm_state.line_number = 0;
    if (asm_state.debug_info && asm_state.pass == 1 && asm_state.pass1_repeats == 0)
        debug_implicit_file(chosen);
    asm_state.listing_form = LIST_NONE;
}
