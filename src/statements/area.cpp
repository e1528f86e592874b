// The location counter among the areas: making an area current while saving the location and
// drift of the one left.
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
    ++st.area_switches;
    st.label_drift = area->saved_drift;
    dot->area = area;
    dot->value = area->size;
    break_record(st);
}
