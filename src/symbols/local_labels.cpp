// Temporary labels (names beginning with ".") kept in the temp_labels list of the label that
// owns them, and the expansion scope tree: one node per macro expansion, built in pass 0 and
// replayed node by node in later passes so each expansion finds its own labels again.
#include "symbols.hpp"

#include <cctype>
#include <cstring>
#include <vector>

#include "../util/diagnostics.hpp"
#include "../util/files.hpp"
#include "../util/source.hpp"
#include "../util/ascii.hpp"
#include "../util/name_map.hpp"

namespace {

// What an open expansion needs while it is read, one per level of nesting: its next body
// line, its arguments, the temporary-label scope to give back, and the children it meets:
// in pass 0 the last one made, later the next one to replay.
struct expansion_frame {
    expansion_scope* scope;          // the expansion open at this level
    text_item* line_cursor;
    text_item* actuals;
    std::size_t arguments_mark;
    symbol* saved_temp_scope;
    expansion_scope* child;
    int line_no;                     // body lines produced so far
    long repeats_left;               // a .rept block: times it is still to be read after this
    int end_line;                    // a .rept block: the line of its .endr
};

}  // namespace

struct local_labels_state {
    // What searches of long label lists found: an owner's temporary labels by the exact name
    // and ignoring case. The labels of an expansion with more than a few, ignoring case, every
    // one of them (the first of its list with that name: a label, or the marker when no label
    // is named like the macro), so that a name no label has is known at once, however many
    // labels the expansion has. And the markers made, by expansion.
    name_map<list_hit> temp_hits_exact{false}, temp_hits_folded{true}, local_hits{true};
    name_map<symbol*> markers;

    // The macro the root scope, under which every expansion hangs, stands for. Kept with the
    // run rather than as a constant because the scope points at it through a non-const pointer
    // (and a constant holding a pointer would sit in writable-at-load data anyway).
    macro_def root_macro = {nullptr, nullptr, nullptr, const_cast<char*>("root"), false, 0, 0, nullptr, 0};
    expansion_frame frames[MAX_EXPANSION_DEPTH + 1] = {};
    int depth = 0;   // of the current scope
    // Every macro-local label and marker in the order it was made, which is nearly the order
    // of their records in memory: the runs take them down one after the other without walking
    // the tree from node to node.
    std::vector<symbol*> locals_made;
};

namespace {

local_labels_state& L(assembler_state& st) { return run_part(st.local_labels); }

symbol* next_temp(symbol* s) { return s->next; }

// Temporary names always match with their case, whatever -c says.
symbol* find_temp_exact(local_labels_state& l, symbol* owner, const char* name) {
    return find_in_list(l.temp_hits_exact, owner, owner->temp_labels, name, next_temp,
                        [name](const symbol* s) { return std::strncmp(s->name, name, NAME_MAX_LEN) == 0; });
}

symbol* find_temp_folded(local_labels_state& l, const symbol* owner, const char* name) {
    return find_in_list(l.temp_hits_folded, owner, owner->temp_labels, name, next_temp,
                        [name](const symbol* s) { return same_ignoring_case(s->name, name); });
}

}  // namespace

symbol* temp_label_resolve(assembler_state& st, symbol* owner, const char* name, bool define) {
    if (!owner) asm_fatal(st, "No preceding global symbol");
    symbol* found = find_temp_exact(L(st), owner, name);
    int pass = st.pass;
    if (!found && in_expansion(st) && !define && pass != 0) found = outer_temp_find(st, name);
    if (!found && pass == 0 && define) {
        found = new_symbol(st, name);
        ++st.names_made;
        found->type = S_USER;
        found->area = st.dot->area;
        found->value = st.dot->value;
        found->next = owner->temp_labels;
        owner->temp_labels = found;
    }
    if (!found && pass != 0)
        asm_error(st, "Temporary label '%s' not found in scope defined by '%s'", name, owner->name);
    return found;
}

// ---- expansion scopes ----

namespace {

expansion_frame& current_frame(local_labels_state& l) { return l.frames[l.depth]; }

bool is_repeat(const local_labels_state& l, int level) {
    return level > 0 && l.frames[level].scope->macro->is_repeat;
}

// The innermost level whose names are its own: a macro's expansion, or 0 (the root).
int label_level(const local_labels_state& l) {
    int level = l.depth;
    while (is_repeat(l, level)) --level;
    return level;
}

// An expansion's labels are looked at one by one up to this many; the index takes over when
// one more is made, and has every one of them from then on.
constexpr uint32_t SHORT_LOCALS = 8;

// A label or marker just put in the expansion's list: the index gets it once the list is long,
// and all of the list when it becomes long. The first of the list with a name stays indexed.
void list_local(local_labels_state& l, expansion_scope* scope, symbol* added) {
    ++scope->local_count;
    if (scope->local_count < SHORT_LOCALS + 1) return;
    if (scope->local_count > SHORT_LOCALS + 1) {
        l.local_hits.insert(scope, added->name, list_hit{nullptr, added});
        return;
    }
    for (symbol* s = scope->locals; s; s = s->next_local)
        l.local_hits.insert(scope, s->name, list_hit{nullptr, s});
}

// Every expansion has a marker: a label named like its macro, the oldest of its labels, that
// owns the temporary labels met before any label of its own. Few expansions ever need it, so
// it is made when first needed: a temporary label named in the expansion, or a name like the
// macro's looked for there. Until then the expansion's temporary-label owner is left empty,
// and so is that of an expansion opened inside it (the frames' saved owners); the marker
// takes its place in both.
bool has_marker(local_labels_state& l, const expansion_scope* scope) {
    return l.markers.find(scope, "") != nullptr;
}

symbol* make_marker(assembler_state& st, local_labels_state& l, int level) {
    expansion_scope* scope = l.frames[level].scope;
    auto* marker = static_cast<symbol*>(pool_alloc(st, sizeof(symbol)));
    ++st.names_made;
    marker->name = scope->macro->name;   // pointed at rather than copied
    marker->type = S_USER;
    symbol** tail = &scope->locals;
    while (*tail) tail = &(*tail)->next_local;
    *tail = marker;
    l.locals_made.push_back(marker);
    l.markers.insert(scope, "", marker);
    // Put at the end of the list, not in front: only a search of a name no label has finds it.
    list_local(l, scope, marker);
    // The owner is kept where the next expansion with names of its own saved it; .rept blocks
    // in between neither save nor give it back.
    int above = level + 1;
    while (above <= l.depth && is_repeat(l, above)) ++above;
    symbol*& owner = above > l.depth ? st.temp_scope : l.frames[above].saved_temp_scope;
    if (!owner) owner = marker;
    return marker;
}

// The first of an expansion's labels (and marker) named so, ignoring case: a few are looked at
// one by one, more are found by the index.
symbol* listed_local(local_labels_state& l, const expansion_scope* scope, const char* name) {
    if (scope->local_count <= SHORT_LOCALS) {
        for (symbol* s = scope->locals; s; s = s->next_local)
            if (same_ignoring_case(s->name, name)) return s;
        return nullptr;
    }
    const list_hit* hit = l.local_hits.find(scope, name);
    return hit ? static_cast<symbol*>(hit->found) : nullptr;
}

symbol* find_local(assembler_state& st, local_labels_state& l, int level, const char* name) {
    const expansion_scope* scope = l.frames[level].scope;
    if (symbol* found = listed_local(l, scope, name)) return found;
    if (level > 0 && same_ignoring_case(scope->macro->name, name) && !has_marker(l, scope))
        return make_marker(st, l, level);
    return nullptr;
}
}  // namespace

symbol* temp_owner(assembler_state& st) {
    auto& l = L(st);
    const int level = label_level(l);
    if (!st.temp_scope && level > 0) make_marker(st, l, level);
    return st.temp_scope;
}

void scopes_begin_pass(assembler_state& st, int pass) {
    macros_begin_pass(st);
    auto& l = L(st);
    if (pass == 0) {
        macros_begin_pass0(st);
        l.locals_made.clear();
        st.root_scope = static_cast<expansion_scope*>(pool_alloc(st, sizeof(expansion_scope)));
        st.root_scope->macro = &l.root_macro;
    }
    l.frames[0] = expansion_frame{};
    l.frames[0].scope = st.root_scope;
    l.depth = 0;
    // Every recorded expansion is replayed from the root's first child again.
    if (pass != 0 && st.root_scope) l.frames[0].child = st.root_scope->first_child;
    st.current_scope = st.root_scope;
}

expansion_scope* scope_open(assembler_state& st, macro_def* macro, text_item* actuals, std::size_t mark) {
    auto& l = L(st);
    expansion_scope* current = st.current_scope;
    expansion_frame& outer = current_frame(l);
    expansion_scope* s;
    if (st.pass == 0) {
        s = static_cast<expansion_scope*>(pool_alloc(st, sizeof(expansion_scope)));
        if (outer.child) outer.child->next_sibling = s;
        else current->first_child = s;
        outer.child = s;
        s->macro = macro;
    } else {
        s = outer.child;
        if (!s) {
            asm_error(st, "Cannot find macro ref for '%s' (forward reference not allowed)", macro->name);
            return nullptr;
        }
        outer.child = s->next_sibling;
    }
    expansion_frame& f = l.frames[++l.depth];
    f.scope = s;
    f.line_cursor = macro->body;
    f.actuals = actuals;
    f.arguments_mark = mark;
    f.saved_temp_scope = st.temp_scope;
    f.child = st.pass == 0 ? nullptr : s->first_child;
    f.line_no = 0;
    f.repeats_left = 0;
    f.end_line = 0;
    st.current_scope = s;
    // A .rept block's labels own temporary labels as the lines around it would.
    if (!macro->is_repeat) st.temp_scope = s->locals;
    return s;
}

void scope_close(assembler_state& st) {
    auto& l = L(st);
    const expansion_frame& f = current_frame(l);
    if (!f.scope->macro->is_repeat) st.temp_scope = f.saved_temp_scope;
    arguments_release(st, f.arguments_mark);
    st.current_scope = l.frames[--l.depth].scope;
}

expansion_scope* scope_next_recorded(assembler_state& st) { return current_frame(L(st)).child; }

void scope_pass_unopened(assembler_state& st, macro_def* macro) {
    expansion_frame& outer = current_frame(L(st));
    if (st.pass != 0) {
        if (outer.child) outer.child = outer.child->next_sibling;
        return;
    }
    auto* s = static_cast<expansion_scope*>(pool_alloc(st, sizeof(expansion_scope)));
    if (outer.child) outer.child->next_sibling = s;
    else st.current_scope->first_child = s;
    outer.child = s;
    s->macro = macro;
}

void expansion_set_repeats(assembler_state& st, long more, int end_line) {
    expansion_frame& f = current_frame(L(st));
    f.repeats_left = more;
    f.end_line = end_line;
}

long expansion_repeats_left(assembler_state& st) { return current_frame(L(st)).repeats_left; }

const macro_def* expansion_macro_at(assembler_state& st, int level, int* line_no) {
    const auto& l = L(st);
    if (level < 1 || level > l.depth) return nullptr;
    *line_no = l.frames[level].line_no;
    return l.frames[level].scope->macro;
}

int expansion_end_line(assembler_state& st) { return current_frame(L(st)).end_line; }

const text_item* expansion_body_line(assembler_state& st) { return current_frame(L(st)).line_cursor; }

void expansion_advance(assembler_state& st) {
    expansion_frame& f = current_frame(L(st));
    f.line_cursor = f.line_cursor->next;
    f.line_no++;
}

const text_item* expansion_actuals(assembler_state& st) { return current_frame(L(st)).actuals; }

symbol* local_define(assembler_state& st, const char* name) {
    auto& l = L(st);
    const int level = label_level(l);
    expansion_scope* scope = l.frames[level].scope;
    if (symbol* existing = find_local(st, l, level, name)) {
        existing->flags |= SYM_MULTIDEF;
        return existing;
    }
    symbol* sym = pool_symbol(st, name);
    ++st.names_made;
    symbol* head = scope->locals;
    sym->next_local = head;
    sym->temp_labels = head ? head->temp_labels : nullptr;
    scope->locals = sym;
    list_local(l, scope, sym);
    l.locals_made.push_back(sym);
    sym->type = S_USER;
    sym->area = st.dot->area;
    sym->value = st.dot->value;
    st.temp_scope = sym;
    return sym;
}

symbol* local_find(assembler_state& st, const char* name) {
    auto& l = L(st);
    for (int d = l.depth; d >= 0 && l.frames[d].scope; --d)
        if (!is_repeat(l, d))
            if (symbol* found = find_local(st, l, d, name)) return found;
    if (symbol* global = symbol_find(st, name)) return global;
    asm_error(st, "symbol not found: '%s'", name);
    return nullptr;
}

symbol* outer_temp_find(assembler_state& st, const char* name) {
    auto& l = L(st);
    for (int d = l.depth; d >= 0 && l.frames[d].scope &&
                          !same_ignoring_case(l.frames[d].scope->macro->name, "root");
         --d) {
        // Outside every expansion an owner may be missing (no label yet): the search ends.
        // Inside one, a missing owner is a marker not made yet, which owns nothing.
        if (is_repeat(l, d)) continue;   // a .rept block saves no owner of its own
        const symbol* owner = l.frames[d].saved_temp_scope;
        if (!owner) {
            if (d < 2) break;
            continue;
        }
        if (symbol* t = find_temp_folded(l, owner, name)) return t;
    }
    asm_error(st, "cannot find local symbol '%s'", name);
    return nullptr;
}

symbol* local_lookup(assembler_state& st, const char* name) {
    auto& l = L(st);
    for (int d = l.depth; d > 0; --d) {
        if (is_repeat(l, d)) continue;
        const expansion_scope* scope = l.frames[d].scope;
        symbol* s = listed_local(l, scope, name);
        if (s && s->name != scope->macro->name) return s;   // a marker is no label
    }
    return nullptr;
}

symbol* temp_label_lookup(assembler_state& st, const char* name) {
    symbol* owner = st.temp_scope;
    return owner ? find_temp_exact(L(st), owner, name) : nullptr;
}


bool in_label_scope(assembler_state& st) {
    if (!st.current_scope) return false;
    const auto& l = L(st);
    return st.current_scope != st.root_scope && label_level(l) > 0;
}

const char* expansion_macro_name(assembler_state& st) {
    return st.current_scope ? st.current_scope->macro->name : "root";
}

int expansion_line_no(assembler_state& st) {
    return st.current_scope ? current_frame(L(st)).line_no : 0;
}

void walk_local_labels(assembler_state& st, void (*visit)(assembler_state&, symbol*)) {
    for (symbol* sym : L(st).locals_made) visit(st, sym);
}

std::size_t local_label_count(assembler_state& st) { return L(st).locals_made.size(); }

int expansion_depth(assembler_state& st) { return L(st).depth; }

void scopes_reset(assembler_state& st) {
    // Field by field: the maps and the list keep their room for the next pass.
    auto& l = L(st);
    l.temp_hits_exact.clear();
    l.temp_hits_folded.clear();
    l.local_hits.clear();
    l.markers.clear();
    st.root_scope = nullptr;
    l.locals_made.clear();
    for (expansion_frame& f : l.frames) f = expansion_frame{};
    l.depth = 0;
}

void make_local_labels_part(assembler_state& st) { make_unit_part(st.local_labels); }
