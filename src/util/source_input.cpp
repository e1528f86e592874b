// Source input: one line at a time from the macro expansion in progress, else the innermost
// include file, else the main file; the .include directive and its path search.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <sys/resource.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "diagnostics.hpp"
#include "files.hpp"
#include "source.hpp"
#include "effects.hpp"

// Every pass reads the whole source again, so lines are cut from a large block of the file
// instead of being read with one library call each. A line holds at most 1023 characters; of a
// longer physical line the first 1023 are given, marked as too long, and the rest is skipped
// through its newline, so the lines after it keep their numbers.
namespace {

constexpr std::size_t READER_BLOCK = 1 << 16;
static_assert(READER_BLOCK >= 2 * LINE_BUFFER_SIZE);
// The line end is searched 16 bytes at a time; a search that starts near the end of the
// filled part reads into this margin, and what it finds there is never taken.
constexpr std::size_t SCAN_WIDTH = 16;
static_assert(LINE_BUFFER_SIZE % SCAN_WIDTH == 0);

// A block has room for the part of a chunk left from the last fill, a whole block and the
// margin.
constexpr std::size_t READER_BLOCK_BYTES = LINE_BUFFER_SIZE + READER_BLOCK + SCAN_WIDTH;

}  // namespace

// An include file as read: every pass takes its lines from this copy, so the file is looked for,
// opened and checked once per run. While pass 0 records the runs after it, which then do not
// read the file, the copy is given back when the file ends, and the last pass reads it again:
// the record and every include text are then not held at once.
struct include_text {
    std::string path;          // as opened (with its -I or source directory)
    const std::string* given = nullptr;   // the text given in the place of the file, if any
    std::string text;          // the whole file, then SCAN_WIDTH zero bytes
    std::size_t length;
    file_identity identity;
    bool is_output;            // the object or the listing file
    bool loaded;               // the text is here (else read again when next included)
    int opened;                // times included in this run's first pass
};

struct unmap_block {
    void operator()(char* p) const { munmap(p, READER_BLOCK_BYTES); }
};

// What source input keeps of a run.
struct source_input_state {
    // 0: the main file; 1 + depth: the include file at that depth of the include stack. The
    // blocks are apart from the readers, so that finding the current reader is a short step.
    // A block is made when a stream is first attached to its reader: include files are read
    // from their copies, so mostly the main file's alone is ever made.
    std::unique_ptr<char, unmap_block> blocks[1 + MAX_INCLUDE_DEPTH];
    // The copy of a source that cannot be read twice, and the stream every pass reads it through.
    std::string memory_source;
    char source_buffer[32768];   // the stdio buffer of the source stream
    // Include files by the name as written (a define already applied). The records never move
    // or go, so an include stack entry can point at one; without the shortcuts every .include
    // reads the file again into a record of its own.
    std::unordered_map<std::string, include_text*> includes_by_name;
    std::deque<include_text> include_texts;
};

namespace {

source_input_state& S(assembler_state& st) { return run_part(st.source_input); }

// The name index sizes its budget by the source it may expect compiler-made names from.
void expect_source_bytes(assembler_state& st, std::size_t bytes) {
    if (st.hooks.source_bytes) st.hooks.source_bytes(st, bytes);
}

void attach_reader(source_input_state& s, line_reader& r, std::ptrdiff_t index, std::FILE* f) {
    std::unique_ptr<char, unmap_block>& block = s.blocks[index];
    if (f && !block) {
        // Fresh pages, zeroed by the system as they are first touched: a short file pays for
        // the few it fills, not for the whole block.
        void* room = mmap(nullptr, READER_BLOCK_BYTES, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (room == MAP_FAILED) throw std::bad_alloc();
        block.reset(static_cast<char*>(room));
    }
    r.block = block.get();
    r.next = r.block;
    r.filled = r.block;
    r.stream = f;
    r.at_eof = false;
    r.open = f != nullptr;
}

// The text must be followed by SCAN_WIDTH bytes that belong to it (the margin of the search).
void attach_text(line_reader& r, const char* text, std::size_t length) {
    r.block = nullptr;
    r.next = text;
    r.filled = text + length;
    r.stream = nullptr;
    r.at_eof = true;
    r.open = true;
}

// Called with less than a chunk left, which moves to the front. A whole block is asked for
// after it, so that the library can read straight into the block rather than through its
// own buffer.
void refill(line_reader& r) {
    std::size_t end = static_cast<std::size_t>(r.filled - r.next);
    std::memmove(r.block, r.next, end);
    for (std::size_t want = READER_BLOCK; want && !r.at_eof;) {
        std::size_t got = std::fread(r.block + end, 1, want, r.stream);
        if (got == 0) r.at_eof = true;
        end += got;
        want -= got;
    }
    r.next = r.block;
    r.filled = r.block + end;
}

// Where a chunk whose text stops at a NUL really ends: at its newline, if one comes within max.
std::size_t chunk_after_nul(const char* start, std::size_t len, std::size_t max) {
    const void* newline = std::memchr(start + len, '\n', max - len);
    return newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - start) + 1 : max;
}

#if defined(__SSE2__)
// Copies the 16-byte piece at start + k to the line buffer; returns where it holds a newline
// or NUL, one bit per byte.
inline unsigned copy_piece(assembler_state& st, const char* start, std::size_t k) {
    __m128i piece = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start + k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(st.line_buffer + k), piece);
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        _mm_cmpeq_epi8(piece, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(piece, _mm_setzero_si128()))));
}
#endif

// Copies the text of start[0, max) up to its first newline or NUL into the line buffer,
// ends it there and returns the length of the chunk (through its newline). Whole 16-byte
// pieces are copied: the piece holding the stop is the last, so the copy ends within the
// 1024-byte line buffer.
std::size_t cut_chunk(assembler_state& st, const char* start, std::size_t max) {
    char* out = st.line_buffer;
    std::size_t len = max;
#if defined(__SSE2__)
    for (std::size_t k = 0; k < max; k += SCAN_WIDTH)
        if (unsigned hits = copy_piece(st, start, k)) {
            std::size_t at = k + static_cast<std::size_t>(__builtin_ctz(hits));
            if (at < max) len = at;
            break;
        }
#else
    len = 0;
    for (; len < max && start[len] != '\n' && start[len] != 0; ++len) out[len] = start[len];
#endif
    out[len] = 0;
    if (len == max) return max;
    if (start[len] == '\n') return len + 1;
    return chunk_after_nul(start, len, max);   // a NUL: the chunk still runs to its newline
}

// The rest of a line that is too long, up to and including its newline.
void skip_rest_of_line(line_reader& r) {
    for (;;) {
        const void* newline = std::memchr(r.next, '\n', static_cast<std::size_t>(r.filled - r.next));
        if (newline) {
            r.next = static_cast<const char*>(newline) + 1;
            return;
        }
        r.next = r.filled;
        if (r.at_eof) return;
        refill(r);
    }
}

// One line: its text up to the first NUL, without the newline that ends it.
[[gnu::noinline]] bool read_chunk(assembler_state& st, line_reader& r) {
    if (!r.open) return false;
    if (r.filled - r.next < static_cast<std::ptrdiff_t>(LINE_BUFFER_SIZE) && !r.at_eof) {
        stop_if_cancelled(st);   // once a buffer of the file, not once a line
        refill(r);
    }
    std::size_t avail = static_cast<std::size_t>(r.filled - r.next);
    if (avail == 0) return false;
    std::size_t max = avail < LINE_BUFFER_SIZE - 1 ? avail : LINE_BUFFER_SIZE - 1;
    std::size_t taken = cut_chunk(st, r.next, max);
    r.next += taken;
    if (taken == LINE_BUFFER_SIZE - 1 && r.next[-1] != '\n') {
        // 1023 characters and no newline yet: the line is as long as a line may be when its
        // newline (or the end of the file) comes next, and too long otherwise.
        if (r.next == r.filled && !r.at_eof) refill(r);
        if (r.next < r.filled) {
            if (*r.next == '\n') {
                ++r.next;
            } else {
                st.line_too_long = true;
                skip_rest_of_line(r);
            }
        }
    }
    return true;
}

}  // namespace

void rewind_source(assembler_state& st) {
    std::FILE* f = st.source_file.get();
    if (f) std::rewind(f);
    source_input_state& s = S(st);
    attach_reader(s, st.readers[0], 0, f);
    st.line_too_long = false;
}

namespace {

// How reading a file to its end went.
enum read_result { READ_DONE, READ_FAILED, READ_TOO_LARGE };

[[noreturn]] void cannot_open_source(assembler_state& st, const char* name) {
    uncounted_error(st, st.file_name, st.line_number, "cannot open '%s' for %sput\n",
                    name, "in");
    stop_run(1);
}

[[noreturn]] void source_too_large(assembler_state& st) {
    asm_error_at(st, st.source_name.c_str(), 0, "source too large to hold in memory");
    stop_run(1);
}

// At most half the memory there is to have: the machine's, or less where a limit is set.
std::size_t memory_source_limit() {
    long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
    std::size_t room = pages > 0 && page_size > 0
                           ? static_cast<std::size_t>(pages) * static_cast<std::size_t>(page_size)
                           : SIZE_MAX;
    for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        struct rlimit lim;
        if (getrlimit(resource, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY &&
            lim.rlim_cur < room)
            room = static_cast<std::size_t>(lim.rlim_cur);
    }
    return room / 2;
}

// Reads fd to its end into text, followed by pad zero bytes. More than limit bytes, or no
// memory for them, is READ_TOO_LARGE. A regular file whose size was first_guess ends where a
// read past that size comes back short, which saves the second read that would only say so:
// an include is read in one call.
read_result read_to_end(int fd, std::string& text, std::size_t first_guess, std::size_t limit,
                        std::size_t pad, bool regular = false) {
    text.clear();
    try {
        text.reserve(first_guess + 1 + pad);
        text.resize(first_guess + 1);
        std::size_t have = 0;
        for (;;) {
            if (have == text.size()) {
                if (have >= limit) return READ_TOO_LARGE;
                text.resize(have * 2 + 1);
            }
            const std::size_t room = std::min(text.size(), limit + 1) - have;
            ssize_t got = ::read(fd, text.data() + have, room);
            if (got < 0) {
                if (errno == EINTR) continue;
                return READ_FAILED;
            }
            if (got == 0) break;
            have += static_cast<std::size_t>(got);
            if (have > limit) return READ_TOO_LARGE;
            if (regular && have >= first_guess && static_cast<std::size_t>(got) < room) break;
        }
        text.resize(have);
        text.append(pad, '\0');
    } catch (const std::bad_alloc&) {
        return READ_TOO_LARGE;
    }
    return READ_DONE;
}

// Reads the stream to its end into memory_source and gives back a stream over the copy.
std::FILE* read_into_memory(assembler_state& st, std::FILE* f, const char* name) {
    std::string& memory_source = S(st).memory_source;
    switch (read_to_end(fileno(f), memory_source, 0, memory_source_limit(), 0)) {
    case READ_DONE: break;
    case READ_FAILED: cannot_open_source(st, name);
    case READ_TOO_LARGE: source_too_large(st);
    }
    std::FILE* copy = fmemopen(memory_source.data(), memory_source.size(), "r");
    if (!copy) source_too_large(st);
    return copy;
}

}  // namespace

void open_source(assembler_state& st) {
    source_input_state& s = S(st);
    char (&source_buffer)[sizeof s.source_buffer] = s.source_buffer;
    const char* name = st.source_is_stdin ? "-" : st.source_name.c_str();
    // A text given in the place of the file is read as a copy in memory is.
    if (const std::string* given = st.sources && !st.source_is_stdin ? st.sources->find(name) : nullptr) {
        s.memory_source = *given;
        std::FILE* copy = fmemopen(s.memory_source.data(), s.memory_source.size(), "r");
        if (!copy) source_too_large(st);
        expect_source_bytes(st, s.memory_source.size());
        st.source_file.reset(copy);
        std::setvbuf(copy, source_buffer, _IOFBF, sizeof source_buffer);
        return;
    }
    std::FILE* f = st.source_is_stdin ? stdin : open_input_file(st, name);
    st.source_identity = identify_stream(f);
    if (st.source_identity.directory) {
        if (f != stdin) std::fclose(f);
        asm_error_at(st, st.source_name.c_str(), 0, "cannot assemble '%s': is a directory", name);
        stop_run(1);
    }
    if (st.source_identity.regular && f != stdin) {
        struct stat info;
        if (fstat(fileno(f), &info) == 0) expect_source_bytes(st, static_cast<std::size_t>(info.st_size));
        st.source_file.reset(f);
        std::setvbuf(f, source_buffer, _IOFBF, sizeof source_buffer);
        return;
    }
    std::FILE* copy = nullptr;
    try {
        copy = read_into_memory(st, f, name);
    } catch (...) {
        if (f != stdin) std::fclose(f);
        throw;
    }
    if (f != stdin) std::fclose(f);
    expect_source_bytes(st, s.memory_source.size());
    st.source_file.reset(copy);
    std::setvbuf(copy, source_buffer, _IOFBF, sizeof source_buffer);
}

void close_source(assembler_state& st) {
    st.source_file.reset();
    std::string& memory_source = S(st).memory_source;
    memory_source.clear();
    memory_source.shrink_to_fit();
}

// A line longer than a line may be is not assembled: its start alone could mean something else
// than the whole (a data list cut short). It is reported at its own number.
void refuse_long_line(assembler_state& st) {
    st.line_too_long = false;
    st.listing_form = LIST_SOURCE;
    asm_error(st, "line longer than %d characters", LINE_BUFFER_SIZE - 1);
}

// -g: a segment of source begins under this name (an include file starts or ends), with the
// lines after it going by the current file name.
static void end_include_file(assembler_state& st) {
    include_entry& e = st.include_stack[st.include_depth];
    st.line_number = e.saved_line_number;
    st.file_name = e.saved_file_name;
    // The areas, the debug records and the record of pass 0 take the end (the statements).
    if (st.hooks.include_ended) st.hooks.include_ended(st);
    include_text* ended = e.file;
    e.file = nullptr;
    source_input_state& s = S(st);
    attach_reader(s, st.readers[1 + st.include_depth], 1 + st.include_depth, nullptr);
    st.include_depth--;
    // The copy goes when the file ends: a run over the layout list does not read it, and a
    // later pass reads it again from the file (which the run found once), so that the record
    // of pass 0 and every include text are not held at once.
    release_include_text(ended);
}

// Kept out of read_line, so that a plain source line does not pay for the expansion
// machinery's registers and frame.
[[gnu::noinline]] static bool read_expansion_line(assembler_state& st) {
    if (!st.hooks.expansion_line || !st.hooks.expansion_line(st, st.line_buffer)) return false;
    // The line ends at its first NUL byte; only a newline right there is the line end.
    size_t len = std::strlen(st.line_buffer);
    if (len && st.line_buffer[len - 1] == '\n') st.line_buffer[len - 1] = 0;
    return true;
}

[[gnu::noinline]] static bool read_line_anywhere(assembler_state& st) {
    source_input_state& s = S(st);
    for (;;) {
        if (in_expansion(st) && read_expansion_line(st)) return true;
        if (st.include_depth >= 0) {
            if (read_chunk(st, st.readers[1 + st.include_depth])) return true;
            end_include_file(st);
            continue;
        }
        // A source opened since the last rewind starts afresh.
        if (st.readers[0].stream != st.source_file.get())
            attach_reader(s, st.readers[0], 0, st.source_file.get());
        return read_chunk(st, st.readers[0]);
    }
}

// Nearly every line comes from the current file, with a whole chunk's worth in the block: no
// refill can be due, and a newline ends it within the chunk's bound. That path calls nothing
// and so saves no registers; a NUL, an overlong line and everything else go the general way.
bool read_line(assembler_state& st) {
#if defined(__SSE2__)
    int depth = st.include_depth;
    line_reader& r = st.readers[1 + depth];
    const char* next = r.next;
    if (__builtin_expect(r.filled - next >= static_cast<std::ptrdiff_t>(LINE_BUFFER_SIZE) &&
                             !in_expansion(st) &&
                             (depth >= 0 || r.stream == st.source_file.get()),
                         1)) {
        // The first piece apart from the loop: it holds the end of most lines.
        unsigned hits = copy_piece(st, next, 0);
        for (std::size_t k = 0;;) {
            if (hits) {
                std::size_t len = k + static_cast<std::size_t>(__builtin_ctz(hits));
                if (__builtin_expect(len >= LINE_BUFFER_SIZE - 1 || next[len] != '\n', 0)) break;
                st.line_buffer[len] = 0;
                r.next = next + len + 1;
                return true;
            }
            k += SCAN_WIDTH;
            if (k == LINE_BUFFER_SIZE) break;
            hits = copy_piece(st, next, k);
        }
        return read_chunk(st, r);
    }
    // The last lines of an include file's copy, which the margin after its text lets be read a
    // whole piece at a time up to its end: most lines of a short include file are there.
    const std::ptrdiff_t avail = r.filled - next;
    if (depth >= 0 && !r.stream && !r.block && avail > 0 && !in_expansion(st)) {
        for (std::size_t k = 0; k < static_cast<std::size_t>(avail); k += SCAN_WIDTH) {
            if (unsigned hits = copy_piece(st, next, k)) {
                std::size_t len = k + static_cast<std::size_t>(__builtin_ctz(hits));
                // The end of the text, a NUL or the line bound: the general way.
                if (len >= static_cast<std::size_t>(avail) || len >= LINE_BUFFER_SIZE - 1 ||
                    next[len] != '\n')
                    break;
                st.line_buffer[len] = 0;
                r.next = next + len + 1;
                return true;
            }
        }
    }
#endif
    return read_line_anywhere(st);
}

void close_include_files(assembler_state& st) {
    source_input_state& s = S(st);
    for (; st.include_depth >= 0; st.include_depth--) {
        st.include_stack[st.include_depth].file = nullptr;
        attach_reader(s, st.readers[1 + st.include_depth], 1 + st.include_depth, nullptr);
    }
}

std::FILE* open_input_file(assembler_state& st, const char* name) {
    std::FILE* f = std::fopen(name, "r");
    if (!f) {
        uncounted_error(st, st.file_name, st.line_number, "cannot open '%s' for input\n",
                        name);
        stop_run(1);
    }
    return f;
}

namespace {

[[noreturn]] void not_found(assembler_state& st, const char* name) {
    uncounted_error(st, st.file_name, st.line_number,
                    "file '%s' not found in current directory or in include path(s)\n", name);
    stop_run(1);
}

constexpr int INCLUDE_PATH_MAX = 1023;

// Opens a regular file for reading; -1 for anything else. A FIFO is not waited on: it is
// refused like a device or a folder, which would not read the same in every pass.
int open_regular(const char* path, struct stat* info) {
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    if (fstat(fd, info) != 0 || !S_ISREG(info->st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads the open file to its end into the record's text, then closes it.
void read_text(assembler_state& st, include_text& inc, int fd, const struct stat& info, const char* name) {
    // The size is only a first guess: the file is read to its end, then the margin of the line
    // search after it.
    const read_result got =
        read_to_end(fd, inc.text, static_cast<std::size_t>(info.st_size), SIZE_MAX / 2, SCAN_WIDTH,
                    true);
    ::close(fd);
    if (got == READ_TOO_LARGE) {
        asm_error_at(st, st.file_name, st.line_number,
                     "include file '%s' too large to hold in memory", name);
        stop_run(1);
    }
    if (got == READ_FAILED) not_found(st, name);
    inc.length = inc.text.size() - SCAN_WIDTH;
    inc.loaded = true;
    if (st.pass == 0) expect_source_bytes(st, inc.length);
}

// The text given in the place of a file, as read: its copy, then the margin of the line search.
void take_given_text(assembler_state& st, include_text& inc) {
    inc.text.assign(*inc.given);
    inc.length = inc.text.size();
    inc.text.append(SCAN_WIDTH, '\0');
    inc.loaded = true;
    if (st.pass == 0) expect_source_bytes(st, inc.length);
}

// Looked for as written, then after each include path; read whole. A text given in the place
// of a file stands where that file would.
include_text* read_include(assembler_state& st, const char* name) {
    char path[INCLUDE_PATH_MAX + 1];
    struct stat info;
    const char* chosen = name;
    const std::string* given = st.sources ? st.sources->find(name) : nullptr;
    int fd = given ? -1 : open_regular(name, &info);
    for (std::size_t i = 0; !given && fd < 0 && i < st.include_paths.size(); ++i) {
        const std::string& dir = st.include_paths[i];
        if (dir.size() + std::strlen(name) > INCLUDE_PATH_MAX) continue;
        std::snprintf(path, sizeof path, "%s%s", dir.c_str(), name);
        chosen = path;
        if (st.sources && (given = st.sources->find(path))) break;
        fd = open_regular(path, &info);
    }
    if (given) {
        include_text& inc = S(st).include_texts.emplace_back();
        inc.path = chosen;
        inc.given = given;
        take_given_text(st, inc);
        return &inc;
    }
    if (fd < 0) not_found(st, name);
    include_text& inc = S(st).include_texts.emplace_back();
    inc.path = chosen;
    inc.identity = identify_stat(info);
    read_text(st, inc, fd, info, name);
    inc.is_output = is_output_file(st, inc.identity);
    if (inc.is_output) spare_output(st, inc.identity);
    return &inc;
}

// The text again, for a pass that reads it after its copy was given back.
void reload_text(assembler_state& st, include_text& inc, const char* name) {
    if (inc.given) return take_given_text(st, inc);
    struct stat info;
    int fd = open_regular(inc.path.c_str(), &info);
    if (fd < 0) not_found(st, name);
    read_text(st, inc, fd, info, name);
}

include_text* find_include(assembler_state& st, const char* name) {
    if (!st.shortcuts_enabled) return read_include(st, name);
    include_text*& known = S(st).includes_by_name[name];
    if (!known) known = read_include(st, name);
    else if (!known->loaded) reload_text(st, *known, name);
    if (st.pass == 0) ++known->opened;
    return known;
}



// A file that is being read already would include itself again at every level, multiplying
// its lines until the nesting limit (a few such lines per level never end in practice); an
// output file grows while it is read in the last pass.
bool refuse_include(assembler_state& st, const include_text& inc, const char* name) {
    bool open = same_file(inc.identity, st.source_identity);
    for (int i = 0; i <= st.include_depth && !open; ++i)
        open = same_file(inc.identity, st.include_stack[i].file->identity);
    // A text given in the place of a file has no identity on disk: it is the same file as
    // another by its name (the main source's too, which given texts also stand for).
    if (inc.given && !open) {
        const std::string self = absolute_name(inc.path);
        open = !st.source_is_stdin && absolute_name(st.source_name) == self;
        for (int i = 0; i <= st.include_depth && !open; ++i)
            open = st.include_stack[i].file && absolute_name(st.include_stack[i].file->path) == self;
    }
    if (inc.is_output) asm_error(st, "cannot include output file '%s'", name);
    else if (open) asm_error(st, "recursive include of file '%s'", name);
    else return false;
    st.listing_form = LIST_SOURCE;
    return true;
}

}  // namespace

const char* enter_include(assembler_state& st, const char* name) {
    // Include texts are read whole, with no buffer to refill: a run of many includes is
    // stopped here.
    stop_if_cancelled(st);
    if (st.include_depth + 1 == MAX_INCLUDE_DEPTH) {
        asm_error(st, "too many include files");
        st.listing_form = LIST_SOURCE;
        return nullptr;
    }

    include_text* inc = find_include(st, name);
    if (refuse_include(st, *inc, name)) return nullptr;
    deps_note_include(st, inc->path.c_str());

    include_entry& e = st.include_stack[++st.include_depth];
    e.file = inc;
    attach_text(st.readers[1 + st.include_depth], inc->text.data(), inc->length);
    e.saved_line_number = st.line_number;
    e.saved_file_name = st.file_name;
    std::snprintf(e.name, sizeof e.name, "%s", name);
    st.file_name = e.name;
    st.line_number = 0;
    return inc->path.c_str();
}

const char* include_path_at(assembler_state& st, int depth) {
    const include_entry& e = st.include_stack[depth];
    return e.file ? e.file->path.c_str() : e.name;
}

const char* opened_file_name(assembler_state& st, const char* shown) {
    if (st.include_depth >= 0) {
        const include_entry& e = st.include_stack[st.include_depth];
        if (shown == e.name && e.file) return e.file->path.c_str();
    }
    return shown;
}

void release_include_text(include_text* inc) {
    if (inc->opened > 1) return;   // a file included more than once (a header) keeps its copy
    inc->text.clear();
    inc->text.shrink_to_fit();
    inc->loaded = false;
}

void include_files_reset(assembler_state& st) {
    source_input_state& s = S(st);
    s.includes_by_name.clear();
    s.include_texts.clear();
}

void make_source_input_part(assembler_state& st) { make_unit_part(st.source_input); }

// A name as compared: absolute (against the current folder), lexically normal: no "." or empty
// component, and a ".." takes the component before it away (the root has none to give).
std::string absolute_name(const std::string& name) {
    std::string path;
    if (name.empty() || name[0] != '/') {
        char here[FILE_NAME_MAX + 1];
        if (getcwd(here, sizeof here)) path = here;
    }
    path += '/';
    path += name;
    std::string out;
    std::size_t at = 0;
    while (at < path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        const std::string_view part(path.data() + at, end - at);
        if (part == "..") {
            const std::size_t cut = out.rfind('/');
            out.erase(cut == std::string::npos ? 0 : cut);
        } else if (!part.empty() && part != ".") {
            out += '/';
            out += part;
        }
        at = end + 1;
    }
    return out.empty() ? "/" : out;
}

namespace trovix {

void sources::add(const std::string& name, std::string text) {
    texts_[absolute_name(name)] = std::move(text);
}

const std::string* sources::find(const std::string& name) const {
    if (texts_.empty()) return nullptr;
    auto it = texts_.find(absolute_name(name));
    return it == texts_.end() ? nullptr : &it->second;
}

}  // namespace trovix
