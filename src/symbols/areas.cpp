// The area records: a new area at the head of the run's area list.
#include "symbols.hpp"

#include <cstring>

#include "../util/diagnostics.hpp"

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
