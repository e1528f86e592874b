// The directives that select and create areas (.area, .text, .data with their attribute
// lists) and move the location counter inside one (.org, .even, .odd).
#include "statements.hpp"

#include <cstring>

#include "../util/diagnostics.hpp"
#include "../util/files.hpp"
#include "../util/source.hpp"
#include "../util/effects.hpp"
#include "../util/facts.hpp"
#include "../expr/expr.hpp"
#include "../output/output.hpp"
#include "../symbols/symbols.hpp"

void select_area(assembler_state& st, area_record* area) {
    // The include file gives the area it found back to its includer when it ends.
    if (st.include_count != 0 && st.include_area_switched)
        st.include_restore_area = st.dot->area;
    switch_area(st, area);
}

void area_directive(assembler_state& st, const char* word, int code) {
    if (st.include_count != 0) st.include_area_switched = true;
    effect_area_directive(st);

    char name[NAME_MAX_LEN + 1];
    if (code == DIR_AREA) {
        read_identifier(st, name, -1);
    } else {
        // .text and .data name their area by the word as written: .TEXT is not "text".
        const char* n = word[0] == '.' ? word + 1 : word;
        std::strncpy(name, n, NAME_MAX_LEN);
        name[NAME_MAX_LEN] = '\0';
    }

    int bits = 0;
    bool any_attribute = false;
    int c = skip_blanks(st);
    if (c == '(') {
        char attribute[NAME_MAX_LEN + 1];
        for (;;) {
            read_identifier(st, attribute, -1);
            const builtin_row* row = builtin_find(st, attribute);
            if (row && row->code == DIR_ATTRIBUTE) {
                any_attribute = true;
                bits |= static_cast<int>(row->value);
            } else {
                asm_error(st, "undefined mnemonic %s", attribute);
            }
            c = skip_blanks(st);
            if (c == ')') break;
            if (c != ',') asm_fatal(st, ") expected");
        }
    } else {
        unget_char(st, c);
    }

    area_record* area = area_find(st, name);
    if (!area)
        area = new_area(st, name, any_attribute ? bits : 0);
    else if (any_attribute && bits != area->flags)
        asm_error(st, "multiple definitions of area '%s'", name);   // attributes stay as created
    effect_area_entered(st, area);
    if (facts_wanted(st)) {
        note_definition(st, area, trovix::symbol_fact::kind::area, area->name);
        note_use(st, area, trovix::symbol_fact::kind::area, name, std::strlen(name));
    }
    select_area(st, area);
    effect_location_moved(st);
    st.listing_form = LIST_SOURCE;
}

void org_directive(assembler_state& st) {
    check_data_allowed(st, false);
    symbol* dot = st.dot;
    area_record* area = dot->area;
    if (!(area->flags & AREA_ABS)) {
        asm_error(st, "cannot use .org in relocatable area");
    } else {
        break_record(st);
        // The size remembers the highest location before the counter may move back.
        if (dot->value > area->size) area->size = dot->value;
        dot->value = eval_absolute(st);
    }
    st.listing_form = LIST_SOURCE;
}

void even_directive(assembler_state& st) {
    break_record(st);
    effect_align(st, false);
    st.dot->value = (st.dot->value + 1) & ~uint32_t{1};
    effect_location_moved(st);
    st.listing_form = LIST_SOURCE;
}

void odd_directive(assembler_state& st) {
    break_record(st);
    effect_align(st, true);
    st.dot->value |= 1;
    effect_location_moved(st);
    st.listing_form = LIST_SOURCE;
}
