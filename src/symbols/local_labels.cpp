// Temporary labels: names beginning with "." kept in the temp_labels list of the ordinary
// label that owns them, made in pass 0 and found again in later passes. The expansion scopes
// are not built yet: every query here answers "no expansion".
#include "symbols.hpp"

#include <cstring>

#include "../driver/driver.hpp"

symbol* temp_label_resolve(symbol* owner, const char* name, bool define) {
    if (!owner) asm_fatal("No preceding global symbol");
    symbol* found = nullptr;
    // Temporary names always match with their case, whatever -c says.
    for (symbol* sym = owner->temp_labels; sym && !found; sym = sym->next)
        if (std::strncmp(sym->name, name, NAME_MAX_LEN) == 0) found = sym;
    int pass = asm_state.pass;
    if (!found && in_expansion() && !define && pass != 0) found = outer_temp_find(name);
    if (!found && pass == 0 && define) {
        found = new_symbol(name);
        found->type = S_USER;
        found->area = asm_state.dot->area;
        found->value = asm_state.dot->value;
        found->next = owner->temp_labels;
        owner->temp_labels = found;
    }
    if (!found && pass != 0)
        asm_error("Temporary label '%s' not found in scope defined by '%s'", name, owner->name);
    return found;
}

symbol* local_define(const char*) { return nullptr; }
symbol* local_find(const char*) { return nullptr; }
symbol* outer_temp_find(const char*) { return nullptr; }
void scopes_begin_pass(int) {}
expansion_scope* scope_open(macro_def*, text_item*) { return nullptr; }
void scope_close() {}
bool in_expansion() { return false; }
const char* expansion_macro_name() { return "root"; }
int expansion_line_no() { return 0; }
