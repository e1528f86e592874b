// The .include directive, and what the end of an include file does: the area selected in it
// given back, the debug records told, the record of pass 0 told.
#include "statements.hpp"

#include <cstring>

#include "../expr/expr.hpp"
#include "../output/output.hpp"
#include "../util/diagnostics.hpp"
#include "../util/effects.hpp"
#include "../util/facts.hpp"
#include "../util/source.hpp"

namespace {

void debug_segment(assembler_state& st, const char* name) {
    if (!st.debug_info) return;
    if (st.pass == 1) debug_implicit_segment(st, name);
    effect_segment(st, name, st.file_name);
}

}  // namespace

void include_file_ended(assembler_state& st) {
    if (st.include_count && st.include_area_switched)
        switch_area(st, st.include_restore_area);
    st.include_area_switched = false;
    if (st.include_count) st.include_count--;
}

void end_of_include(assembler_state& st) {
    effect_include_ended(st);
    include_file_ended(st);
    effect_location_moved(st);
    debug_segment(st, st.file_name);
}

void include_directive(assembler_state& st) {
    st.include_count++;
    effect_include(st);

    char name[INCLUDE_NAME_MAX + 1];
    int len = 0;
    int c = skip_blanks(st);
    if (c == '"' || c == '\'') {
        int quote = c;
        while ((c = get_char(st)) != 0 && c != quote)
            if (len < INCLUDE_NAME_MAX) name[len++] = static_cast<char>(c);
        name[len] = 0;
    } else {
        if (c) name[len++] = static_cast<char>(c);
        while (is_ident_char(c = get_char(st)))
            if (len < INCLUDE_NAME_MAX) name[len++] = static_cast<char>(c);
        unget_char(st, c);
        name[len] = 0;
        char as_written[INCLUDE_NAME_MAX + 1];
        std::memcpy(as_written, name, static_cast<size_t>(len) + 1);
        if (len && define_expand(st, name, sizeof name) && !name[0]) {
            asm_error(st, "define '%s' has an empty text", as_written);
            st.listing_form = LIST_SOURCE;
            return;
        }
    }

    // Noted before the file is entered: its lines are read from here on.
    if (facts_wanted(st)) note_include(st, name);
    const char* path = enter_include(st, name);
    if (!path) return;
    if (facts_wanted(st)) note_include_opened(st, path);
    debug_segment(st, path);
    st.listing_form = LIST_NONE;
}

