// Where a message about a line of a macro expansion stands: the body line in the file that
// defined the macro, and the lines that invoked the macros around it.
#include "symbols.hpp"

#include "../util/diagnostics.hpp"

namespace {

struct source_place { const char* file; int line; };

// Where the line read at an expansion level stands: a body line of the macro or .rept block in
// the file that holds it, when known; otherwise the place of the level around it; level 0 is
// the line as numbered.
source_place place_at(assembler_state& st, int level, const char* file, int line) {
    int line_no = 0;
    const macro_def* macro = expansion_macro_at(st, level, &line_no);
    if (!macro) return {file, line};
    if (macro->def_line <= 0) return place_at(st, level - 1, file, line);
    const bool next = level == expansion_depth(st) && expansion_substituting(st);
    return {macro->def_file, macro->def_line + line_no + (next ? 1 : 0)};
}

}  // namespace

// A message about the line being read (file not null), inside an expansion, stands at the body
// line in the file that defined the macro, led to by each line that invoked a macro around it,
// innermost first (expanded lines keep the number of the line that invoked them).
void place_in_expansion(assembler_state& st, const char* file, int line, trovix::diagnostic& d,
                        bool heading) {
    if (heading) {
        d.heading_macro = expansion_macro_name(st);
        d.heading_line = expansion_line_no(st);
    }
    if (!file) return;
    const int depth = expansion_depth(st);
    const source_place here = place_at(st, depth, file, line);
    d.file = here.file == file ? opened_file_name(st, file) : here.file;
    d.line = here.line;
    for (int level = depth; level >= 1; --level) {
        int line_no = 0;
        const macro_def* macro = expansion_macro_at(st, level, &line_no);
        if (macro->is_repeat) continue;   // a .rept block's lines are where they stand
        const source_place invoked = place_at(st, level - 1, file, line);
        d.chain.push_back({invoked.file == file ? opened_file_name(st, file) : invoked.file,
                           invoked.line, macro->name});
    }
}

void expansion_message_work(assembler_state& st) { add_expansion_work(st, WARNING_WORK); }
