// Diagnostics: every message about the source goes through one counting printer.
// Ordinary errors print only in pass 3 (every pass meets them); fatal ones abandon the
// statement in every pass by throwing to the per-line loop.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <sys/mman.h>
#include <cstring>
#include <vector>

#include "diagnostics.hpp"
#include "files.hpp"
#include "source.hpp"
#include "effects.hpp"

void print_diagnostic(assembler_state& st, const char* file, int line, const char* fmt, va_list ap) {
    report_message(st, false, file, line, fmt, ap);
}

void asm_error(assembler_state& st, const char* fmt, ...) {
    note_line_effect(st);
    if (st.pass != 3) return;
    va_list ap;
    va_start(ap, fmt);
    // Inside an expansion the trovix form heads it with the macro and its line.
    report_message(st, true, st.file_name, st.line_number, fmt, ap);
    va_end(ap);
}

void asm_fatal(assembler_state& st, const char* fmt, ...) {
    note_line_effect(st);
    if (st.pass == 3) {
        va_list ap;
        va_start(ap, fmt);
        print_diagnostic(st, st.file_name, st.line_number, fmt, ap);
        va_end(ap);
    }
    throw statement_abort{};
}

// asm_fatal's report without its unwinding, for a caller that abandons the statement by
// returning at once: a line refused at its first character, the commonest failing line, then
// costs about what a good one does (a throw costs about thirty of them), also when an expansion
// produces it a million times.
void asm_fatal_report(assembler_state& st, const char* fmt, ...) {
    note_line_effect(st);
    if (st.pass != 3) return;
    va_list ap;
    va_start(ap, fmt);
    print_diagnostic(st, st.file_name, st.line_number, fmt, ap);
    va_end(ap);
}

void asm_error_at(assembler_state& st, const char* file, int line, const char* fmt, ...) {
    note_line_effect(st);
    ++st.messages_of_any_pass;
    va_list ap;
    va_start(ap, fmt);
    print_diagnostic(st, file, line, fmt, ap);
    va_end(ap);
}

void stop_run(int status) { throw run_stop{status}; }

// The records of a run stay until the run ends (or a test calls release_run_memory) and go back
// all at once. They are handed out a piece at a time from zeroed chunks, the first small, each
// next one twice as large; the large ones are fresh pages, zeroed by the system as they are
// first touched. The sanitizer build gives every record a block of its own, so that a write
// past one is caught.
struct run_chunk {
    void* start;
    std::size_t size;   // 0: from calloc
};
struct diagnostics_state {
    static constexpr std::size_t FIRST_CHUNK = 4 * 1024;
    static constexpr std::size_t LARGEST_CHUNK = 256 * 1024;
    static constexpr std::size_t MAPPED_CHUNK = 64 * 1024;   // and larger: fresh pages
    std::vector<run_chunk> run_blocks;
    char* next = nullptr;   // the free piece of the current chunk
    char* end = nullptr;
    std::size_t chunk = FIRST_CHUNK;   // the size of the next chunk
    diagnostics_state() = default;
    diagnostics_state(const diagnostics_state&) = delete;
    diagnostics_state& operator=(const diagnostics_state&) = delete;
    ~diagnostics_state() { release(); }
    void release() {
        for (const run_chunk& c : run_blocks) {
            if (c.size) munmap(c.start, c.size);
            else std::free(c.start);
        }
        run_blocks.clear();
        next = end = nullptr;
        chunk = FIRST_CHUNK;
    }
};

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool RECORDS_APART = true;
#else
constexpr bool RECORDS_APART = false;
#endif

}  // namespace

void report_out_of_memory(assembler_state& st) {
    char text[FILE_NAME_MAX + 32];
    std::snprintf(text, sizeof text, "%s: out of memory\n", st.program_name.c_str());
    memory_notice(st, "out of memory", text);
}

void stop_out_of_memory(assembler_state& st) {
    report_out_of_memory(st);
    stop_run(1);
}

void* alloc_or_die(assembler_state& st, std::size_t n) {
    diagnostics_state& d = unit_state(st.diagnostics);
    constexpr std::size_t ALIGN = alignof(std::max_align_t);
    const std::size_t size = n ? (n + ALIGN - 1) & ~(ALIGN - 1) : ALIGN;
    if (RECORDS_APART || size > diagnostics_state::FIRST_CHUNK) {
        void* p = std::calloc(1, size);
        if (!p) stop_out_of_memory(st);
        d.run_blocks.push_back({p, 0});
        return p;
    }
    if (static_cast<std::size_t>(d.end - d.next) < size) {
        void* chunk;
        std::size_t mapped = 0;
        if (d.chunk >= diagnostics_state::MAPPED_CHUNK) {
            chunk = mmap(nullptr, d.chunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (chunk == MAP_FAILED) chunk = nullptr;
            mapped = d.chunk;
        } else {
            chunk = std::calloc(1, d.chunk);
        }
        if (!chunk) stop_out_of_memory(st);
        d.run_blocks.push_back({chunk, mapped});
        d.next = static_cast<char*>(chunk);
        d.end = d.next + d.chunk;
        d.chunk = std::min(d.chunk * 2, diagnostics_state::LARGEST_CHUNK);
    }
    void* p = d.next;
    d.next += size;
    return p;
}

char* copy_text(assembler_state& st, const char* text, std::size_t len) {
    char* copy = static_cast<char*>(alloc_or_die(st, len + 1));
    std::memcpy(copy, text, len);
    copy[len] = '\0';
    return copy;
}

char* copy_text(assembler_state& st, const char* text) { return copy_text(st, text, std::strlen(text)); }

void release_run_memory(assembler_state& st) {
    unit_state(st.diagnostics).release();
}

void asm_warning(assembler_state& st, const char* fmt, ...) {
    note_line_effect(st);
    if (st.pass != 0) return;
    va_list ap;
    va_start(ap, fmt);
    warning_v(st, st.file_name, st.line_number, "\n", fmt, ap);
    va_end(ap);
}
