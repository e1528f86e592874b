// Sections and literals: a stretch is opened by its directive, named by the next label and
// bracketed by a pair of global symbols made from that label's name. The two kinds work
// alike and independently; neither nests.
#include "statements.hpp"

#include <cstdio>

#include "../util/diagnostics.hpp"
#include "../util/facts.hpp"
#include "../util/files.hpp"
#include "../util/source.hpp"
#include "../symbols/symbols.hpp"

namespace {

// Defines prefix + the label's name at the location, like a label written with two colons.
// The line keeps its own listing form: .endsection and .endliteral list as code lines, not
// as the label lines that defining a symbol would make of them.
symbol* define_bracket(assembler_state& st, const char* prefix, const symbol* label) {
    char name[NAME_MAX_LEN + 1];
    std::snprintf(name, sizeof name, "%s%s", prefix, label->name);   // cut like any name
    symbol* sym = symbol_resolve(st, name, MODE_DEFINE);
    const int form = st.listing_form;
    if (sym) define_label(st, sym, LABEL_GLOBAL);
    st.listing_form = form;
    return sym;
}

// Only a label ever stands in an open stretch when its name is asked for: the pending
// check of the statement processor has cleared a pending one before any directive runs.
const char* label_name(const symbol* label) {
    return label == SECTION_PENDING || !label->name ? "" : label->name;
}

// The end symbol of the stretch opened by label, or none when it is still pending.
const symbol* define_end(assembler_state& st, const char* prefix, const symbol* label) {
    if (label == SECTION_PENDING) return nullptr;
    return define_bracket(st, prefix, label);
}

}  // namespace

void section_directive(assembler_state& st, int code) {
    symbol*& section = st.open_section;
    symbol*& literal = st.open_literal;
    switch (code) {
    case DIR_SECTION:
        if (section) asm_error(st, ".SECTION %s has no .ENDSECTION", label_name(section));
        section = SECTION_PENDING;
        if (facts_wanted(st)) note_stretch_opened(st, false);
        break;
    case DIR_ENDSECTION:
        if (!section) {
            asm_error(st, ".ENDSECTION has no matching .SECTION");
            break;
        }
        if (const symbol* end = define_end(st, "$se$", section); end && end->value == section->value)
            asm_error(st, "No code between .SECTION %s and .ENDSECTION", label_name(section));
        if (facts_wanted(st)) note_stretch_ended(st, false);
        section = nullptr;
        break;
    case DIR_LITERAL:
        if (literal) asm_error(st, ".LITERAL %s has no .ENDLITERAL", label_name(literal));
        literal = SECTION_PENDING;
        if (facts_wanted(st)) note_stretch_opened(st, true);
        break;
    case DIR_ENDLITERAL:
        if (!literal) {
            asm_error(st, ".ENDLITERAL has no matching .LITERAL");
            break;
        }
        if (const symbol* end = define_end(st, "$le$", literal); end && end->value == literal->value)
            asm_error(st, "No data declared between .LITERAL %s and .ENDLITERAL", label_name(literal));
        if (facts_wanted(st)) note_stretch_ended(st, true);
        literal = nullptr;
        break;
    default:
        break;
    }
}

void section_label_hook(assembler_state& st, symbol* label) {
    if (st.open_section == SECTION_PENDING) {
        define_bracket(st, "$sb$", label);
        st.open_section = label;
        if (facts_wanted(st)) note_stretch_named(st, false, label->name);
    }
    if (st.open_literal == SECTION_PENDING) {
        define_bracket(st, "$lb$", label);
        st.open_literal = label;
        if (facts_wanted(st)) note_stretch_named(st, true, label->name);
    }
}
