// The built-in and user symbol tables: two arrays of 256 chains with insertion at the head,
// the one name hash, the pass rules for defining, referring and exporting, the end-of-pass
// close of the table, and the enumerations that number symbols for the object file header.
// The chains fix the observable order; lookups go through an index keyed by the folded name.
#include "symbols.hpp"

#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "../driver/driver.hpp"
#include "../output/output.hpp"
#include "../statements/statements.hpp"
#include "../target/target.hpp"

namespace {

constexpr unsigned TABLE_CHAINS = 256;
constexpr unsigned TABLE_MASK = TABLE_CHAINS - 1;

constexpr int upper_ascii(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }
static_assert(upper_ascii('q') == 'Q' && upper_ascii('Q') == 'Q' && upper_ascii(0xE9) == 0xE9);

// The name hash is a plain sum, so generated names (L1 ... L99999) crowd into a few chains.
// The chains stay the order of symbol lines and object indexes; finding a name goes through
// this index instead, keyed by the name with its letters folded, whose entry holds every
// record of that folded name oldest first. The newest record equal under the rules of -c is
// the one a walk of its chain from the head would meet first.
std::size_t folded(char c) {
    return static_cast<std::size_t>(upper_ascii(static_cast<unsigned char>(c)));
}

struct folded_hash {
    std::size_t operator()(std::string_view s) const {
        std::size_t h = 14695981039346656037ull;   // FNV-1a
        for (char c : s) h = (h ^ folded(c)) * 1099511628211ull;
        return h;
    }
};
struct folded_equal {
    bool operator()(std::string_view a, std::string_view b) const {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (folded(a[i]) != folded(b[i])) return false;
        return true;
    }
};

builtin_row* builtin_table[TABLE_CHAINS];
symbol* symbol_table[TABLE_CHAINS];
// Keys view the name stored in the first record of each folded name; records never move.
std::unordered_map<std::string_view, std::vector<symbol*>, folded_hash, folded_equal> symbol_index;
char lowered[NAME_MAX_LEN + 1];

std::string_view cut_name(const char* name) { return {name, strnlen(name, NAME_MAX_LEN)}; }

// Names count only up to their first 128 characters everywhere (hash, store, compare), so a
// name longer than that meets the record that was stored cut.
bool names_equal(const char* a, const char* b, bool fold) {
    for (int i = 0; i < NAME_MAX_LEN; ++i) {
        int ca = static_cast<unsigned char>(a[i]);
        int cb = static_cast<unsigned char>(b[i]);
        if (fold) {
            ca = upper_ascii(ca);
            cb = upper_ascii(cb);
        }
        if (ca != cb) return false;
        if (ca == 0) return true;
    }
    return true;
}

// Built-in rows are stored lower case and looked up through lower_name, so their chain needs
// no folding: hashing the lowered name as written keeps the table valid whatever -c says
// when it is consulted, and the rows found are the same either way.
unsigned builtin_hash(const char* lowered_name) {
    unsigned sum = 0;
    for (int i = 0; i < NAME_MAX_LEN && lowered_name[i]; ++i)
        sum += static_cast<unsigned char>(lowered_name[i]);
    return sum & TABLE_MASK;
}

void builtin_insert(const builtin_row* row, int skip) {
    auto* copy = static_cast<builtin_row*>(alloc_or_die(sizeof(builtin_row)));
    *copy = *row;
    copy->name += skip;
    unsigned chain = builtin_hash(copy->name);
    copy->next = builtin_table[chain];
    builtin_table[chain] = copy;
}

// The newest record whose name equals this one (exactly, or ignoring case under -c).
symbol* newest_equal(const char* name) {
    auto it = symbol_index.find(cut_name(name));
    if (it == symbol_index.end()) return nullptr;
    bool fold = asm_state.case_fold;
    const std::vector<symbol*>& records = it->second;
    for (auto r = records.rbegin(); r != records.rend(); ++r)
        if (names_equal(name, (*r)->name, fold)) return *r;
    return nullptr;
}

void link_symbol(symbol* sym) {
    unsigned chain = name_hash(sym->name, TABLE_MASK);
    sym->next = symbol_table[chain];
    symbol_table[chain] = sym;
    symbol_index[cut_name(sym->name)].push_back(sym);
}

bool is_bss_or_data(const area_record* area) {
    return area && (std::strcmp(area->name, "bss") == 0 || std::strcmp(area->name, "data") == 0);
}

}  // namespace

unsigned name_hash(const char* name, unsigned mask) {
    unsigned sum = 0;
    bool fold = asm_state.case_fold;
    for (int i = 0; i < NAME_MAX_LEN && name[i]; ++i) {
        int c = static_cast<unsigned char>(name[i]);
        sum += static_cast<unsigned>(fold ? upper_ascii(c) : c);
    }
    return sum & mask;
}

const char* lower_name(const char* name) {
    int i = 0;
    for (; i < NAME_MAX_LEN && name[i]; ++i) {
        char c = name[i];
        lowered[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    lowered[i] = '\0';
    return lowered;
}

void load_builtins() {
    // The undotted twins go in first, so a dotted row entered later shadows a twin of the same
    // name; the tables hold no such pair, but the order keeps the rule.
    for (const builtin_row* row = directive_rows; row->name; ++row)
        if (row->name[0] == '.') builtin_insert(row, 1);
    for (const builtin_row* row = directive_rows; row->name; ++row) builtin_insert(row, 0);
    for (const builtin_row* row = mnemonic_rows; row->name; ++row) builtin_insert(row, 0);

    area_record* text = new_area("text", 0);
    symbol* dot = symbol_enter(".", MODE_DEFINE);
    dot->type = S_USER;
    dot->area = text;
    dot->value = 0;
    asm_state.dot = dot;
}

builtin_row* builtin_find(const char* name) {
    const char* low = lower_name(name);
    bool fold = asm_state.case_fold;
    for (builtin_row* row = builtin_table[builtin_hash(low)]; row; row = row->next)
        if (names_equal(low, row->name, fold)) return row;
    return nullptr;
}

symbol* new_symbol(const char* name) {
    std::size_t len = strnlen(name, NAME_MAX_LEN);
    auto* sym = static_cast<symbol*>(alloc_or_die(sizeof(symbol) + len + 1));
    sym->name = reinterpret_cast<char*>(sym + 1);
    std::memcpy(sym->name, name, len);
    sym->name[len] = '\0';
    return sym;
}

symbol* symbol_enter(const char* name, int mode) {
    // A reference never settles on an existing record: it only gets here when the lookup of
    // symbol_resolve found nothing, and then always makes a new external reference.
    if (mode != MODE_REFER) {
        if (symbol* sym = newest_equal(name)) {
            if (mode == MODE_EXPORT) return sym;
            if (sym->type == S_USER) {
                sym->flags |= SYM_MULTIDEF;   // reported by define_label in the last pass
                return sym;
            }
            sym->type = S_USER;
            sym->area = asm_state.dot->area;
            sym->value = asm_state.dot->value;
            return sym;
        }
    }
    if (asm_state.pass == 0 && mode == MODE_REFER) return nullptr;

    symbol* sym = new_symbol(name);
    link_symbol(sym);
    if (mode == MODE_DEFINE && std::strcmp(name, ".") != 0) {
        sym->type = S_USER;
        sym->area = asm_state.dot->area;
        sym->value = asm_state.dot->value;
    } else if (mode == MODE_EXPORT) {
        sym->type = S_EXPORTED;
    } else {
        sym->type = S_UNDEF;   // a reference, or "." itself while the tables are loaded
    }
    return sym;
}

symbol* symbol_find(const char* name) { return newest_equal(name); }

symbol* symbol_resolve(const char* name, int mode) {
    if (name[0] == '.' && name[1] != '\0')
        return temp_label_resolve(asm_state.temp_scope, name, mode != MODE_REFER);
    // Only pass 0 creates; later passes find the records pass 0 made, whatever the mode.
    if (asm_state.pass == 0 && mode != MODE_REFER)
        return in_expansion() ? local_define(name) : symbol_enter(name, mode);
    return in_expansion() ? local_find(name) : symbol_find(name);
}

area_record* area_find(const char* name) {
    // Every ".area data" statement owns its area, found again in later passes by its line.
    bool is_data = std::strcmp(name, "data") == 0;
    for (area_record* area = asm_state.area_list; area; area = area->next) {
        if (is_data && area->data_line != asm_state.line_number) continue;
        if (names_equal(name, area->name, false)) return area;
    }
    return nullptr;
}

void close_symbols() {
    for (symbol* head : symbol_table)
        for (symbol* sym = head; sym; sym = sym->next) {
            if (sym->type == S_UNDEF) sym->flags |= SYM_GLOBAL;
            else if (sym->type == S_EXPORTED)
                asm_error("Exported symbol '%s' does not have a definition", sym->name);
        }
}

// The header count is not the number of symbol lines: members of "bss" and "data" count even
// when they are not global, and global absolute names count without getting a line.
int count_header_symbols() {
    int count = 0;
    for (symbol* head : symbol_table)
        for (symbol* sym = head; sym; sym = sym->next)
            if ((sym->flags & SYM_GLOBAL) || is_bss_or_data(sym->area)) ++count;
    return count;
}

int write_ref_symbols() {
    int index = 0;
    for (symbol* head : symbol_table)
        for (symbol* sym = head; sym; sym = sym->next)
            if (!sym->area && (sym->flags & SYM_GLOBAL) && sym->type == S_UNDEF) {
                sym->index = static_cast<uint16_t>(index++);
                write_symbol_line(sym);
            }
    return index;
}

int write_area_symbols(int first_index, area_record* area) {
    int index = first_index;
    if (!area) return index;   // absolute globals get no symbol line
    for (symbol* head : symbol_table)
        for (symbol* sym = head; sym; sym = sym->next)
            if (sym->area == area && (sym->flags & SYM_GLOBAL)) {
                sym->index = static_cast<uint16_t>(index++);
                write_symbol_line(sym);
            }
    return index;
}

void symbols_reset() {
    for (builtin_row*& head : builtin_table) head = nullptr;
    for (symbol*& head : symbol_table) head = nullptr;
    symbol_index.clear();
    lowered[0] = '\0';
}
