// The head of the object file, written once at the start of pass 3: radix, header, module,
// external references, then per area its line, its debug lines and its global symbols.
// The code records that follow are written by the emission operations.
#include "output.hpp"

#include <cstdio>
#include <vector>

#include "../symbols/symbols.hpp"

void write_symbol_line(assembler_state& st, const symbol* sym) {
    const char* kind = sym->type == S_UNDEF ? "Ref" : (sym->flags & SYM_EQU) ? "Equ" : "Def";
    std::FILE* out = st.object_file.get();
    std::fprintf(out, "S %.*s", NAME_MAX_LEN, sym->name);
    std::fprintf(out, " %s", kind);
    std::fprintf(out, "%04X\n", sym->value);
}

void write_object_header(assembler_state& st) {
    std::FILE* out = st.object_file.get();
    area_record* newest = st.area_list;
    int area_count = newest ? newest->index + 1 : 0;
    int global_count = count_header_symbols(st);

    std::fprintf(out, "X%c\n", processor.high_first ? 'H' : 'L');
    std::fprintf(out, "H %X areas %X global symbols\n", static_cast<unsigned>(area_count),
                 static_cast<unsigned>(global_count));
    if (st.module_name[0])
        std::fprintf(out, "M %.*s\n", NAME_MAX_LEN, st.module_name);

    int next_index = write_ref_symbols(st, write_symbol_line);

    // The list keeps the newest area first; the file wants creation order. One walk places
    // every area at its index (the first one met wins, as a search from the head would).
    std::vector<area_record*> by_index(static_cast<size_t>(area_count), nullptr);
    for (area_record* area = newest; area; area = area->next) {
        if (area->index < 0 || area->index >= area_count) continue;
        area_record*& slot = by_index[static_cast<size_t>(area->index)];
        if (!slot) slot = area;
    }
    for (area_record* area : by_index) {
        if (!area) continue;
        std::fprintf(out, "A %.*s", NAME_MAX_LEN, area->name);
        std::fprintf(out, " size %X flags %X\n", area->size, static_cast<unsigned>(area->flags));
        write_area_debug(st, area);
        next_index = write_area_symbols(st, next_index, area, write_symbol_line);
    }
}
