// --defsym NAME=VALUE: a constant given on the command line. It acts as the line "NAME: equ
// VALUE" would before the first line of the source, in every pass, so a source that assigns
// the name again takes over from there on, and a label of that name is a double definition.
// The value is worked out once, at start-up, and must be a plain number: a name there could
// only mean a symbol that no pass has defined yet.
#include <string>
#include <vector>

#include "../util/diagnostics.hpp"
#include "../util/files.hpp"
#include "../util/source.hpp"
#include "../expr/expr.hpp"
#include "../passes/passes.hpp"
#include "../statements/statements.hpp"
#include "../symbols/symbols.hpp"

namespace {

struct defsym_entry {
    std::string option;   // NAME=VALUE as given, for the messages
    std::string shown;    // the option and its argument as the messages name them
    char name[NAME_MAX_LEN + 1];
    uint32_t value;
};

}  // namespace

// The --defsym options of a run, in the order given.
struct defsym_state {
    std::vector<defsym_entry> defsyms;
};

namespace {

std::vector<defsym_entry>& defsyms_of(assembler_state& st) { return unit_state(st.defsym).defsyms; }

// What is wrong with a VALUE text, or nullptr; the value in *value. The text is read as an
// equ operand is, with the evaluator's own messages silenced (they print only in the last
// pass): every message, and every name read, moves the count of line effects.
const char* evaluate_value(assembler_state& st, const char* text, uint32_t* value) {
    st.cursor = text;
    expr_value rec{};
    const uint32_t effects = line_effects(st);
    try {
        eval_expr(st, &rec, 0);
    } catch (const statement_abort&) {
        return "bad value in";
    }
    if (skip_blanks(st) != 0) return "bad value in";
    if (rec.e_base) return "relocatable value in";
    // A name, or a character constant, gives the mode of a symbol's value; a message of the
    // evaluator (an invalid number, a division by zero) leaves a plain number's.
    if (line_effects(st) != effects) return rec.e_mode == S_UNDEF ? "bad value in" : "number expected in";
    *value = rec.e_value;
    return nullptr;
}

// What is wrong with the option, or nullptr; the entry filled in.
const char* parse_defsym(assembler_state& st, defsym_entry& d) {
    const char* arg = d.option.c_str();
    const size_t equals = d.option.find('=');
    if (equals == std::string::npos) return "missing value for";
    // The name as a label is read: an identifier, cut where the source would cut it. A name
    // with a leading '.' would be a temporary label, which has no owner before the first line.
    const int first = static_cast<unsigned char>(arg[0]);
    if (!(class_of(first) & CC_IDSTART) || first == '.') return "bad symbol name in";
    st.cursor = arg + 1;
    read_identifier(st, d.name, first);
    if (st.cursor != arg + equals) return "bad symbol name in";
    return evaluate_value(st, arg + equals + 1, &d.value);
}

}  // namespace

void defsym_request(assembler_state& st, const char* option) { defsym_request_as(st, option, "--defsym", option); }

void defsym_request_as(assembler_state& st, const char* option, const char* spelled, const char* given) {
    defsym_entry& d = defsyms_of(st).emplace_back();
    d.option = option;
    d.shown = std::string(spelled) + " " + given;
    d.name[0] = '\0';
    d.value = 0;
}

void defsym_check(assembler_state& st) {
    bool refused = false;
    for (defsym_entry& d : defsyms_of(st)) {
        if (const char* problem = parse_defsym(st, d)) {
            asm_error_at(st, "", 0, "%s %s", problem, d.shown.c_str());
            refused = true;
        }
    }
    st.cursor = "";
    if (refused) stop_run(1);
}

void defsym_begin_pass(assembler_state& st) {
    const std::vector<defsym_entry>& defsyms = defsyms_of(st);
    if (defsyms.empty()) return;
    // Nothing of this shows in the listing: the first line is listed as it would be without.
    const int form = st.listing_form;
    const uint32_t address = st.listing_address;
    for (const defsym_entry& d : defsyms) {
        expr_value value{};
        value.e_value = d.value;
        if (symbol* sym = symbol_resolve(st, d.name, MODE_DEFINE)) assign_equ(st, sym, &value);
    }
    st.listing_form = form;
    st.listing_address = address;
}

void defsym_reset(assembler_state& st) { defsyms_of(st).clear(); }

std::vector<std::pair<symbol*, uint32_t>> defsym_assignments(assembler_state& st) {
    std::vector<std::pair<symbol*, uint32_t>> found;
    for (const defsym_entry& d : defsyms_of(st))
        if (symbol* sym = symbol_find(st, d.name)) found.emplace_back(sym, d.value);
    return found;
}
