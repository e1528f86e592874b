// Diagnostics: every message about the source goes through one counting printer.
// Ordinary errors print only in pass 3 (every pass meets them); fatal ones abandon the
// statement in every pass by throwing to the per-line loop.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "diagnostics.hpp"
#include "files.hpp"
#include "source.hpp"
#include "run_notes.hpp"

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
    // Printed in every pass: a run replayed without the source would not print it.
    if (st.pass == 0) run_record_drop(st);
    va_list ap;
    va_start(ap, fmt);
    print_diagnostic(st, file, line, fmt, ap);
    va_end(ap);
}

void stop_run(int status) { throw run_stop{status}; }

// Every block stays listed, so the records of a run are reachable until the run ends (or a
// test calls release_run_memory) and they go back all at once.
struct diagnostics_state {
    std::vector<void*> run_blocks;
    diagnostics_state() = default;
    diagnostics_state(const diagnostics_state&) = delete;
    diagnostics_state& operator=(const diagnostics_state&) = delete;
    ~diagnostics_state() {
        for (void* p : run_blocks) std::free(p);
    }
};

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
    void* p = std::calloc(1, n ? n : 1);
    if (!p) stop_out_of_memory(st);
    unit_state(st.diagnostics).run_blocks.push_back(p);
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
    std::vector<void*>& blocks = unit_state(st.diagnostics).run_blocks;
    for (void* p : blocks) std::free(p);
    blocks.clear();
}

void asm_warning(assembler_state& st, const char* fmt, ...) {
    note_line_effect(st);
    if (st.pass != 0) return;
    va_list ap;
    va_start(ap, fmt);
    warning_v(st, st.file_name, st.line_number, "\n", fmt, ap);
    va_end(ap);
}
