// The value of a name operand: a text define applied, the symbol found (or made as a
// reference), and its value, area or external base taken; the evaluator reaches it through the
// run's hooks.
#include <cstring>

#include "symbols.hpp"
#include "symbol_index.hpp"
#include "../expr/expr.hpp"
#include "../util/diagnostics.hpp"
#include "../util/effects.hpp"
#include "../util/facts.hpp"

namespace {

void clear_base(expr_value* rec) {
    rec->e_flags &= ~static_cast<uint32_t>(E_EXTERN);
    rec->e_base = nullptr;
}

// A name's value starts as that of a name not found yet: a symbol's mode, no base, zero.
void start_name_value(expr_value* rec) {
    rec->e_mode = S_USER;
    clear_base(rec);
    rec->e_value = 0;
}

// A name operand. Kept out of eval_term so that the name buffers are not on the stack of every
// nested parenthesis or unary operator.
// The value of a name found in the tables; false for a name that is neither defined nor
// an external reference.
bool take_symbol_value(assembler_state& st, expr_value* rec, symbol* sym) {
    if (sym->type != S_UNDEF) {
        rec->e_mode = sym->type;
        rec->e_value = sym->value;
        rec->e_base = sym->area;
    } else if (sym->flags & SYM_GLOBAL) {
        rec->e_flags |= E_EXTERN;
        rec->e_base = sym;
        if (st.warn_undefined) warn_undefined_use(st, sym);
    } else {
        return false;
    }
    return true;
}

// The name an operand found last, and where: found again in the same expansion, under the
// same owner of temporary labels, in the same pass, before any symbol record is made, it is
// the same record, since records are only made, never taken back or renamed. An operand that
// names one symbol many times (a table built by a macro, "Q+Q+...") then finds it at the cost
// of a comparison. A name not found is left out (its search reports it every time).
struct found_name {
    char name[NAME_MAX_LEN + 1];
    const expansion_scope* scope;
    const symbol* temp_owner;
    uint64_t names_made;
    int pass;
    symbol* sym;   // null: nothing kept
};

}  // namespace

// What the name operands keep between expressions of the run.
struct name_values_state {
    found_name last_found{};
};

namespace {

name_values_state& E(assembler_state& st) { return run_part(st.name_values); }

symbol* resolve_reference(assembler_state& st, const char* name) {
    found_name& last = E(st).last_found;
    if (last.sym && last.names_made == st.names_made &&
        last.scope == st.current_scope && last.temp_owner == st.temp_scope &&
        last.pass == st.pass && std::strcmp(last.name, name) == 0)
        return last.sym;
    symbol* sym = symbol_resolve(st, name, MODE_REFER);
    if (st.shortcuts_enabled && sym) {
        const std::size_t len = strnlen(name, NAME_MAX_LEN);
        std::memcpy(last.name, name, len);
        last.name[len] = 0;
        last.scope = st.current_scope;
        last.temp_owner = st.temp_scope;
        last.names_made = st.names_made;
        last.pass = st.pass;
        last.sym = sym;
    }
    return sym;
}

// The value of a name after defines, as the tables give it: the record it settled on, if any.
symbol* name_lookup_value(assembler_state& st, expr_value* rec, const char* name) {
    symbol* sym = resolve_reference(st, name);
    if (sym) {
        if (!take_symbol_value(st, rec, sym)) asm_error(st, "undefined symbol: %s", name);
        return sym;
    }
    // Pass 0 only collects names; from pass 1 on a name found nowhere is an external reference.
    if (st.pass == 0) return nullptr;
    sym = symbol_enter(st, name, MODE_REFER);
    if (!sym) return nullptr;
    sym->flags |= SYM_GLOBAL;
    rec->e_flags |= E_EXTERN;
    rec->e_base = sym;
    if (st.warn_undefined) warn_undefined_use(st, sym);
    return sym;
}

}  // namespace

[[gnu::noinline]] void eval_name(assembler_state& st, expr_value* rec, int first) {
    note_line_effect(st);
    start_name_value(rec);

    char name[NAME_MAX_LEN + 1];
    char* end = read_identifier(st, name, first);
    // A define is an alias of a symbol name; expression operands take texts of up to 127.
    // The name as written is kept for the message about an empty text.
    if (any_defines(st) && define_exists(st, name)) {
        char written[NAME_MAX_LEN + 1];
        std::memcpy(written, name, static_cast<size_t>(end - name) + 1);
        define_expand(st, name, NAME_MAX_LEN);
        if (name[0] == 0) {
            asm_error(st, "define '%s' has an empty text", written);
            return;
        }
    }

    symbol* found = name_lookup_value(st, rec, name);
    effect_name_read(st, name, static_cast<std::size_t>(end - name), found);
    if (facts_wanted(st)) note_symbol_use(st, found ? found : base_symbol(*rec), name, std::strlen(name));
}

namespace {

// A compiler-made name outside expansions, with no define to apply, is found straight from
// its text [name, end) by its serial key, without the copy and the general lookup. Whatever
// its slot cannot answer at once (not there yet, an undefined name) is left to eval_name.
symbol* serial_name_value(assembler_state& st, expr_value* rec, const char* name, const char* end) {
    serial_key key;
    if (name[0] == '.' || any_defines(st) || in_expansion(st) || !serial_of(name, end, &key))
        return nullptr;
    bool answered = false;
    symbol* sym = serial_find(st, key, &answered);
    if (!answered || !sym || sym->type == S_UNDEF) return nullptr;
    start_name_value(rec);
    take_symbol_value(st, rec, sym);
    return sym;
}

// A name term of the one-scan reader, [name, name_end), with the cursor going to end. Kept
// apart from simple_term and reached by a tail call, so that the literals there do not pay
// for the registers of the lookups.
}  // namespace

[[gnu::noinline]] bool name_term(assembler_state& st, expr_value* rec, const char* name, const char* name_end,
                                 const char* end) {
    note_line_effect(st);
    if (symbol* found = serial_name_value(st, rec, name, name_end)) {
        effect_name_read(st, name, static_cast<std::size_t>(name_end - name), found);
        if (facts_wanted(st)) note_symbol_use(st, found, name, static_cast<std::size_t>(name_end - name));
    } else {
        st.cursor = name + 1;
        eval_name(st, rec, static_cast<unsigned char>(name[0]));
    }
    st.cursor = end;
    return true;
}


symbol* read_name_value(assembler_state& st, expr_value* rec, const char* name) {
    start_name_value(rec);
    return name_lookup_value(st, rec, name);
}

void take_name_value(assembler_state& st, expr_value* rec, symbol* sym) {
    start_name_value(rec);
    take_symbol_value(st, rec, sym);
}


void expr_reset(assembler_state& st) { E(st).last_found = found_name{}; }

void make_name_values_part(assembler_state& st) { make_unit_part(st.name_values); }
