// Diagnostics: every message about the source goes through one counting printer.
// Ordinary errors print only in pass 3 (every pass meets them); fatal ones abandon the
// statement in every pass by throwing to the per-line loop.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver.hpp"
#include "../expr/expr.hpp"
#include "../passes/passes.hpp"
#include "../statements/statements.hpp"
#include "../symbols/symbols.hpp"

void print_diagnostic(const char* file, int line, const char* fmt, va_list ap) {
    count_message();
    if (asm_state.gnu_messages) return gnu_message(file, line, "error", fmt, ap);
    std::fprintf(stderr, "!E %s(%d): ", file, line);
    std::vfprintf(stderr, fmt, ap);
    std::fputc('\n', stderr);
}

void asm_error(const char* fmt, ...) {
    note_line_effect();
    if (asm_state.pass != 3) return;
    if (in_expansion() && !asm_state.gnu_messages)
        std::fprintf(stderr, "Macro '%s' Line %d:\n", expansion_macro_name(), expansion_line_no());
    va_list ap;
    va_start(ap, fmt);
    print_diagnostic(asm_state.file_name, asm_state.line_number, fmt, ap);
    va_end(ap);
}

void asm_fatal(const char* fmt, ...) {
    note_line_effect();
    if (asm_state.pass == 3) {
        va_list ap;
        va_start(ap, fmt);
        print_diagnostic(asm_state.file_name, asm_state.line_number, fmt, ap);
        va_end(ap);
    }
    throw statement_abort{};
}

// asm_fatal's report without its unwinding, for a caller that abandons the statement by
// returning at once: a line refused at its first character, the commonest failing line, then
// costs about what a good one does (a throw costs about thirty of them), also when an expansion
// produces it a million times.
void asm_fatal_report(const char* fmt, ...) {
    note_line_effect();
    if (asm_state.pass != 3) return;
    va_list ap;
    va_start(ap, fmt);
    print_diagnostic(asm_state.file_name, asm_state.line_number, fmt, ap);
    va_end(ap);
}

void asm_error_at(const char* file, int line, const char* fmt, ...) {
    note_line_effect();
    // Printed in every pass: a run replayed without the source would not print it.
    if (asm_state.pass == 0) run_record_drop();
    va_list ap;
    va_start(ap, fmt);
    print_diagnostic(file, line, fmt, ap);
    va_end(ap);
}

int expect_comma() {
    if (skip_blanks() == ',') return 1;
    asm_error("comma expected");
    return 0;
}

void stop_run(int status) { throw run_stop{status}; }

// Every block stays listed, so the records of a run are reachable until release_run_memory
// gives them back all at once (the next run in the same process, or a test).
// The list itself is never destroyed: it must outlive static destruction at exit.
static std::vector<void*>& run_blocks = *new std::vector<void*>;

void report_out_of_memory() {
    if (asm_state.gnu_messages) program_message("error", "out of memory");
    else std::fprintf(stderr, "%s: out of memory\n", asm_state.program_name.c_str());
}

void stop_out_of_memory() {
    report_out_of_memory();
    stop_run(1);
}

void* alloc_or_die(std::size_t n) {
    void* p = std::calloc(1, n ? n : 1);
    if (!p) stop_out_of_memory();
    run_blocks.push_back(p);
    return p;
}

char* copy_text(const char* text, std::size_t len) {
    char* copy = static_cast<char*>(alloc_or_die(len + 1));
    std::memcpy(copy, text, len);
    copy[len] = '\0';
    return copy;
}

char* copy_text(const char* text) { return copy_text(text, std::strlen(text)); }

void release_run_memory() {
    for (void* p : run_blocks) std::free(p);
    run_blocks.clear();
}

void asm_warning(const char* fmt, ...) {
    note_line_effect();
    if (asm_state.pass != 0) return;
    va_list ap;
    va_start(ap, fmt);
    warning_v(asm_state.file_name, asm_state.line_number, "\n", fmt, ap);
    va_end(ap);
}
