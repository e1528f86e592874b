// The area records and the location counter: creating an area at the head of the area list,
// and making an area current while saving the location and drift of the one left.
#include "statements.hpp"

#include <cstring>

#include "../util/diagnostics.hpp"
#include "../util/files.hpp"
#include "../util/source.hpp"
#include "../output/output.hpp"

void switch_area(assembler_state& st, area_record* area) {
    if (!area) return;
    symbol* dot = st.dot;
    if (area_record* left = dot->area) {
        left->saved_drift = st.label_drift;
        // An absolute area keeps the highest location it reached, so that an .org back
        // into it does not shrink it.
        if (!(left->flags & AREA_ABS))
            left->size = dot->value;
        else if (dot->value > left->size)
            left->size = dot->value;
    }
    st.label_drift = area->saved_drift;
    dot->area = area;
    dot->value = area->size;
    break_record(st);
}

area_record* new_area(assembler_state& st, const char* name, int flags) {
    auto* area = static_cast<area_record*>(alloc_or_die(st, sizeof(area_record)));
    area->next = st.area_list;
    std::strncpy(area->name, name, NAME_MAX_LEN);
    area->name[NAME_MAX_LEN] = '\0';
    area->index = st.area_list ? st.area_list->index + 1 : 0;
    area->flags = flags;
    // Every line that selects "data" has an area of its own, told apart by that line.
    if (std::strcmp(area->name, "data") == 0) area->data_line = st.line_number;
    st.area_list = area;
    return area;
}
