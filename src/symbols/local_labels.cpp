// Temporary labels (names beginning with ".") kept in the temp_labels list of the label that
// owns them, and the expansion scope tree: one node per macro expansion, built in pass 0 and
// replayed node by node in later passes so each expansion finds its own labels again.
#include "symbols.hpp"

#include <cctype>
#include <cstring>
#include <vector>

#include "../driver/driver.hpp"
#include "../util/ascii.hpp"
#include "../util/name_map.hpp"

namespace {

// What searches of long label lists found: an owner's temporary labels by the exact name and
// ignoring case, an expansion's labels ignoring case; and the markers made, by expansion.
name_map<list_hit> temp_hits_exact(false), temp_hits_folded(true), local_hits(true);
name_map<symbol*> markers;

symbol* next_temp(symbol* s) { return s->next; }

// Temporary names always match with their case, whatever -c says.
symbol* find_temp_exact(symbol* owner, const char* name) {
    return find_in_list(temp_hits_exact, owner, owner->temp_labels, name, next_temp,
                        [name](const symbol* s) { return std::strncmp(s->name, name, NAME_MAX_LEN) == 0; });
}

symbol* find_temp_folded(const symbol* owner, const char* name) {
    return find_in_list(temp_hits_folded, owner, owner->temp_labels, name, next_temp,
                        [name](const symbol* s) { return same_ignoring_case(s->name, name); });
}

}  // namespace

symbol* temp_label_resolve(symbol* owner, const char* name, bool define) {
    if (!owner) asm_fatal("No preceding global symbol");
    symbol* found = find_temp_exact(owner, name);
    int pass = asm_state.pass;
    if (!found && in_expansion() && !define && pass != 0) found = outer_temp_find(name);
    if (!found && pass == 0 && define) {
        found = new_symbol(name);
        ++asm_state.names_made;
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

// ---- expansion scopes ----

namespace {
expansion_scope* root_scope = nullptr;
macro_def root_macro = {nullptr, nullptr, nullptr, const_cast<char*>("root"), false, 0, 0, nullptr, 0};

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
expansion_frame frames[MAX_EXPANSION_DEPTH + 1];
int depth = 0;   // of the current scope
// Every macro-local label and marker in the order it was made, which is nearly the order of
// their records in memory: the runs take them down one after the other without walking the
// tree from node to node.
std::vector<symbol*> locals_made;

expansion_frame& current_frame() { return frames[depth]; }

bool is_repeat(int level) { return level > 0 && frames[level].scope->macro->is_repeat; }

// The innermost level whose names are its own: a macro's expansion, or 0 (the root).
int label_level() {
    int level = depth;
    while (is_repeat(level)) --level;
    return level;
}

// Every expansion has a marker: a label named like its macro, the oldest of its labels, that
// owns the temporary labels met before any label of its own. Few expansions ever need it, so
// it is made when first needed: a temporary label named in the expansion, or a name like the
// macro's looked for there. Until then the expansion's temporary-label owner is left empty,
// and so is that of an expansion opened inside it (the frames' saved owners); the marker
// takes its place in both.
bool has_marker(const expansion_scope* scope) { return markers.find(scope, "") != nullptr; }

symbol* make_marker(int level) {
    expansion_scope* scope = frames[level].scope;
    auto* marker = static_cast<symbol*>(pool_alloc(sizeof(symbol)));
    ++asm_state.names_made;
    marker->name = scope->macro->name;   // pointed at rather than copied
    marker->type = S_USER;
    symbol** tail = &scope->locals;
    while (*tail) tail = &(*tail)->next_local;
    *tail = marker;
    locals_made.push_back(marker);
    markers.insert(scope, "", marker);
    // Put at the end of the list, not in front: a search of its name that found nothing now
    // finds it.
    if (list_hit* hit = local_hits.find(scope, marker->name); hit && !hit->found) hit->found = marker;
    // The owner is kept where the next expansion with names of its own saved it; .rept blocks
    // in between neither save nor give it back.
    int above = level + 1;
    while (above <= depth && is_repeat(above)) ++above;
    symbol*& owner = above > depth ? asm_state.temp_scope : frames[above].saved_temp_scope;
    if (!owner) owner = marker;
    return marker;
}

// Every enclosing expansion is searched for each name, so the first letter is compared before
// the whole name.
symbol* find_local(int level, const char* name) {
    const expansion_scope* scope = frames[level].scope;
    const int first = lower_ascii(static_cast<unsigned char>(name[0]));
    if (symbol* found = find_in_list(
            local_hits, scope, scope->locals, name, [](symbol* s) { return s->next_local; },
            [name, first](const symbol* s) {
                return lower_ascii(static_cast<unsigned char>(s->name[0])) == first &&
                       same_ignoring_case(s->name, name);
            }))
        return found;
    if (level > 0 && same_ignoring_case(scope->macro->name, name) && !has_marker(scope))
        return make_marker(level);
    return nullptr;
}
}  // namespace

symbol* temp_owner() {
    const int level = label_level();
    if (!asm_state.temp_scope && level > 0) make_marker(level);
    return asm_state.temp_scope;
}

void scopes_begin_pass(int pass) {
    macros_begin_pass();
    if (pass == 0) {
        macros_begin_pass0();
        locals_made.clear();
        root_scope = static_cast<expansion_scope*>(pool_alloc(sizeof(expansion_scope)));
        root_scope->macro = &root_macro;
    }
    frames[0] = expansion_frame{};
    frames[0].scope = root_scope;
    depth = 0;
    // Every recorded expansion is replayed from the root's first child again.
    if (pass != 0 && root_scope) frames[0].child = root_scope->first_child;
    asm_state.current_scope = root_scope;
}

expansion_scope* scope_open(macro_def* macro, text_item* actuals, std::size_t mark) {
    expansion_scope* current = asm_state.current_scope;
    expansion_frame& outer = current_frame();
    expansion_scope* s;
    if (asm_state.pass == 0) {
        s = static_cast<expansion_scope*>(pool_alloc(sizeof(expansion_scope)));
        if (outer.child) outer.child->next_sibling = s;
        else current->first_child = s;
        outer.child = s;
        s->macro = macro;
    } else {
        s = outer.child;
        if (!s) {
            asm_error("Cannot find macro ref for '%s' (forward reference not allowed)", macro->name);
            return nullptr;
        }
        outer.child = s->next_sibling;
    }
    expansion_frame& f = frames[++depth];
    f.scope = s;
    f.line_cursor = macro->body;
    f.actuals = actuals;
    f.arguments_mark = mark;
    f.saved_temp_scope = asm_state.temp_scope;
    f.child = asm_state.pass == 0 ? nullptr : s->first_child;
    f.line_no = 0;
    f.repeats_left = 0;
    f.end_line = 0;
    asm_state.current_scope = s;
    // A .rept block's labels own temporary labels as the lines around it would.
    if (!macro->is_repeat) asm_state.temp_scope = s->locals;
    return s;
}

void scope_close() {
    const expansion_frame& f = current_frame();
    if (!f.scope->macro->is_repeat) asm_state.temp_scope = f.saved_temp_scope;
    arguments_release(f.arguments_mark);
    asm_state.current_scope = frames[--depth].scope;
}

expansion_scope* scope_next_recorded() { return current_frame().child; }

void scope_pass_unopened(macro_def* macro) {
    expansion_frame& outer = current_frame();
    if (asm_state.pass != 0) {
        if (outer.child) outer.child = outer.child->next_sibling;
        return;
    }
    auto* s = static_cast<expansion_scope*>(pool_alloc(sizeof(expansion_scope)));
    if (outer.child) outer.child->next_sibling = s;
    else asm_state.current_scope->first_child = s;
    outer.child = s;
    s->macro = macro;
}

void expansion_set_repeats(long more, int end_line) {
    current_frame().repeats_left = more;
    current_frame().end_line = end_line;
}

long expansion_repeats_left() { return current_frame().repeats_left; }

const macro_def* expansion_macro_at(int level, int* line_no) {
    if (level < 1 || level > depth) return nullptr;
    *line_no = frames[level].line_no;
    return frames[level].scope->macro;
}

int expansion_end_line() { return current_frame().end_line; }

const text_item* expansion_body_line() { return current_frame().line_cursor; }

void expansion_advance() {
    expansion_frame& f = current_frame();
    f.line_cursor = f.line_cursor->next;
    f.line_no++;
}

const text_item* expansion_actuals() { return current_frame().actuals; }

symbol* local_define(const char* name) {
    const int level = label_level();
    expansion_scope* scope = frames[level].scope;
    if (symbol* existing = find_local(level, name)) {
        existing->flags |= SYM_MULTIDEF;
        return existing;
    }
    symbol* sym = pool_symbol(name);
    ++asm_state.names_made;
    symbol* head = scope->locals;
    sym->next_local = head;
    sym->temp_labels = head ? head->temp_labels : nullptr;
    scope->locals = sym;
    locals_made.push_back(sym);
    sym->type = S_USER;
    sym->area = asm_state.dot->area;
    sym->value = asm_state.dot->value;
    asm_state.temp_scope = sym;
    return sym;
}

symbol* local_find(const char* name) {
    for (int d = depth; d >= 0 && frames[d].scope; --d)
        if (!is_repeat(d))
            if (symbol* found = find_local(d, name)) return found;
    if (symbol* global = symbol_find(name)) return global;
    asm_error("symbol not found: '%s'", name);
    return nullptr;
}

symbol* outer_temp_find(const char* name) {
    for (int d = depth; d >= 0 && frames[d].scope &&
                        !same_ignoring_case(frames[d].scope->macro->name, "root");
         --d) {
        // Outside every expansion an owner may be missing (no label yet): the search ends.
        // Inside one, a missing owner is a marker not made yet, which owns nothing.
        if (is_repeat(d)) continue;   // a .rept block saves no owner of its own
        const symbol* owner = frames[d].saved_temp_scope;
        if (!owner) {
            if (d < 2) break;
            continue;
        }
        if (symbol* t = find_temp_folded(owner, name)) return t;
    }
    asm_error("cannot find local symbol '%s'", name);
    return nullptr;
}

symbol* local_lookup(const char* name) {
    for (int d = depth; d > 0; --d) {
        if (is_repeat(d)) continue;
        const expansion_scope* scope = frames[d].scope;
        symbol* s = find_in_list(local_hits, scope, scope->locals, name,
                                 [](symbol* r) { return r->next_local; },
                                 [name](const symbol* r) { return same_ignoring_case(r->name, name); });
        if (s && s->name != scope->macro->name) return s;   // a marker is no label
    }
    return nullptr;
}

symbol* temp_label_lookup(const char* name) {
    symbol* owner = asm_state.temp_scope;
    return owner ? find_temp_exact(owner, name) : nullptr;
}

bool in_expansion() {
    return asm_state.current_scope && asm_state.current_scope != root_scope;
}

bool in_label_scope() { return in_expansion() && label_level() > 0; }

const char* expansion_macro_name() {
    return asm_state.current_scope ? asm_state.current_scope->macro->name : "root";
}

int expansion_line_no() {
    return asm_state.current_scope ? current_frame().line_no : 0;
}

void walk_local_labels(void (*visit)(symbol*)) {
    for (symbol* sym : locals_made) visit(sym);
}

std::size_t local_label_count() { return locals_made.size(); }

int expansion_depth() { return depth; }

void scopes_reset() {
    temp_hits_exact.clear();
    temp_hits_folded.clear();
    local_hits.clear();
    markers.clear();
    root_scope = nullptr;
    locals_made.clear();
    for (expansion_frame& f : frames) f = expansion_frame{};
    depth = 0;
}
