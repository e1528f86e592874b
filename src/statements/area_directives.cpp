// The directives that select and create areas (.area, .text, .data with their attribute
// lists) and move the location counter inside one (.org, .even, .odd).
#include "statements.hpp"

#include <cstring>

#include "../driver/driver.hpp"
#include "../passes/passes.hpp"
#include "../expr/expr.hpp"
#include "../output/output.hpp"
#include "../symbols/symbols.hpp"

void select_area(area_record* area) {
    // The include file gives the area it found back to its includer when it ends.
    if (asm_state.include_count != 0 && asm_state.include_area_switched)
        asm_state.include_restore_area = asm_state.dot->area;
    switch_area(area);
}

void area_directive(const char* word, int code) {
    if (asm_state.include_count != 0) asm_state.include_area_switched = true;
    run_record_area_in_include();

    char name[NAME_MAX_LEN + 1];
    if (code == DIR_AREA) {
        read_identifier(name, -1);
    } else {
        // .text and .data name their area by the word as written: .TEXT is not "text".
        const char* n = word[0] == '.' ? word + 1 : word;
        std::strncpy(name, n, NAME_MAX_LEN);
        name[NAME_MAX_LEN] = '\0';
    }

    int bits = 0;
    bool any_attribute = false;
    int c = skip_blanks();
    if (c == '(') {
        char attribute[NAME_MAX_LEN + 1];
        for (;;) {
            read_identifier(attribute, -1);
            const builtin_row* row = builtin_find(attribute);
            if (row && row->code == DIR_ATTRIBUTE) {
                any_attribute = true;
                bits |= static_cast<int>(row->value);
            } else {
                asm_error("undefined mnemonic %s", attribute);
            }
            c = skip_blanks();
            if (c == ')') break;
            if (c != ',') asm_fatal(") expected");
        }
    } else {
        unget_char(c);
    }

    area_record* area = area_find(name);
    if (!area)
        area = new_area(name, any_attribute ? bits : 0);
    else if (any_attribute && bits != area->flags)
        asm_error("multiple definitions of area '%s'", name);   // attributes stay as created
    run_record_area(area);
    select_area(area);
    run_record_sync();
    asm_state.listing_form = LIST_SOURCE;
}

void org_directive() {
    check_data_allowed(false);
    symbol* dot = asm_state.dot;
    area_record* area = dot->area;
    if (!(area->flags & AREA_ABS)) {
        asm_error("cannot use .org in relocatable area");
    } else {
        break_record();
        // The size remembers the highest location before the counter may move back.
        if (dot->value > area->size) area->size = dot->value;
        dot->value = eval_absolute();
    }
    asm_state.listing_form = LIST_SOURCE;
}

void even_directive() {
    break_record();
    run_record_align(false);
    asm_state.dot->value = (asm_state.dot->value + 1) & ~uint32_t{1};
    run_record_sync();
    asm_state.listing_form = LIST_SOURCE;
}

void odd_directive() {
    break_record();
    run_record_align(true);
    asm_state.dot->value |= 1;
    run_record_sync();
    asm_state.listing_form = LIST_SOURCE;
}
