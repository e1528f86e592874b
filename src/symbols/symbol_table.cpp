// The built-in and user symbol tables: two arrays of 256 chains with insertion at the head,
// the one name hash, the pass rules for defining, referring and exporting, the end-of-pass
// close of the table, and the enumerations that number symbols for the object file header.
// The chains fix the observable order; lookups go through the accelerators of symbol_index.
#include "symbols.hpp"

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "../util/diagnostics.hpp"
#include "../util/files.hpp"
#include "../util/source.hpp"
#include "../util/ascii.hpp"
#include "symbol_index.hpp"

namespace {

constexpr unsigned TABLE_CHAINS = 256;
constexpr unsigned TABLE_MASK = TABLE_CHAINS - 1;

}  // namespace

struct symbol_table_state {
    // Header writing walks the table once per area; write_ref_symbols, which walks it first,
    // also sorts the records that have an area by the area's index, in chain order, so that
    // each area's walk only visits its own candidates. Any new record makes the grouping stale.
    std::vector<std::vector<symbol*>> area_members;
    bool area_members_valid = false;
    // Prepared by close_symbols for the header that follows it, until a record is added.
    std::vector<symbol*> header_refs;
    int header_count = 0;
    bool header_ready = false;

    // Every record made by new_symbol or placed in a serial slot, in the order they were made.
    std::vector<symbol*> all_records;

    builtin_row* builtin_table[TABLE_CHAINS] = {};
    symbol* symbol_table[TABLE_CHAINS] = {};
    char lowered[NAME_MAX_LEN + 1] = {};

    // The rows are copied into one block, so that a run starts with one allocation for them.
    builtin_row* builtin_copies = nullptr;
    std::size_t builtin_copies_used = 0;
};

namespace {

symbol_table_state& tables(assembler_state& st) { return run_part(st.symbol_table); }

// The name cut to its first 128 characters and lowered, in the run's one buffer.
const char* lower_into(symbol_table_state& t, const char* name) {
    char* lowered = t.lowered;
    int i = 0;
    for (; i < NAME_MAX_LEN && name[i]; ++i) {
        char c = name[i];
        lowered[i] = static_cast<char>(lower_ascii(static_cast<unsigned char>(c)));
    }
    lowered[i] = '\0';
    return lowered;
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

void builtin_insert(assembler_state& st, symbol_table_state& t, const builtin_row* row, int skip) {
    builtin_row* copy = &t.builtin_copies[t.builtin_copies_used++];
    *copy = *row;
    copy->name += skip;
    unsigned chain = builtin_hash(copy->name);
    copy->next = t.builtin_table[chain];
    t.builtin_table[chain] = copy;
    builtin_index_insert(st, copy);
}

void chain_symbol(assembler_state& st, symbol* sym) {
    auto& t = tables(st);
    unsigned chain = name_hash(st, sym->name, TABLE_MASK);
    sym->next = t.symbol_table[chain];
    t.symbol_table[chain] = sym;
    t.area_members_valid = false;
    t.header_ready = false;
}

// A new record of the name, at the head of its chain and the newest of its index entry.
symbol* new_linked_symbol(assembler_state& st, const char* name) {
    symbol* sym = index_new_record(st, name);
    chain_symbol(st, sym);
    return sym;
}

bool is_bss_or_data(const area_record* area) {
    return area && (std::strcmp(area->name, "bss") == 0 || std::strcmp(area->name, "data") == 0);
}

}  // namespace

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

void keep_record(assembler_state& st, symbol* sym) { tables(st).all_records.push_back(sym); }


unsigned name_hash(assembler_state& st, const char* name, unsigned mask) {
    unsigned sum = 0;
    bool fold = st.case_fold;
    for (int i = 0; i < NAME_MAX_LEN && name[i]; ++i) {
        int c = static_cast<unsigned char>(name[i]);
        sum += static_cast<unsigned>(fold ? upper_ascii(c) : c);
    }
    return sum & mask;
}

const char* lower_name(assembler_state& st, const char* name) { return lower_into(tables(st), name); }

void load_builtins(assembler_state& st, const builtin_row* directive_rows, const builtin_row* mnemonic_rows) {
    std::size_t rows = 0;
    for (const builtin_row* row = directive_rows; row->name; ++row) rows += row->name[0] == '.' ? 2 : 1;
    for (const builtin_row* row = mnemonic_rows; row->name; ++row) ++rows;
    auto& t = tables(st);
    t.builtin_copies = static_cast<builtin_row*>(alloc_or_die(st, rows * sizeof(builtin_row)));
    t.builtin_copies_used = 0;
    // The undotted twins go in first, so a dotted row entered later shadows a twin of the same
    // name; the tables hold no such pair, but the order keeps the rule.
    for (const builtin_row* row = directive_rows; row->name; ++row)
        if (row->name[0] == '.') builtin_insert(st, t, row, 1);
    for (const builtin_row* row = directive_rows; row->name; ++row) builtin_insert(st, t, row, 0);
    for (const builtin_row* row = mnemonic_rows; row->name; ++row) builtin_insert(st, t, row, 0);

    area_record* text = new_area(st, "text", 0);
    symbol* dot = symbol_enter(st, ".", MODE_DEFINE);
    dot->type = S_USER;
    dot->area = text;
    dot->value = 0;
    st.dot = dot;
}

builtin_row* builtin_table_find(assembler_state& st, const char* name) {
    // Rows are stored in lower case and compared with the lowered name, so -c changes nothing.
    auto& t = tables(st);
    const char* low = lower_into(t, name);
    bool fold = st.case_fold;
    for (builtin_row* row = t.builtin_table[builtin_hash(low)]; row; row = row->next)
        if (names_equal(low, row->name, fold)) return row;
    return nullptr;
}

symbol* new_symbol(assembler_state& st, const char* name) {
    std::size_t len = strnlen(name, NAME_MAX_LEN);
    auto* sym = static_cast<symbol*>(alloc_or_die(st, sizeof(symbol) + len + 1));
    sym->name = reinterpret_cast<char*>(sym + 1);
    std::memcpy(sym->name, name, len);
    sym->name[len] = '\0';
    keep_record(st, sym);
    return sym;
}

void walk_symbol_records(assembler_state& st, void (*visit)(assembler_state&, symbol*)) {
    for (symbol* sym : tables(st).all_records) visit(st, sym);
}

symbol* symbol_enter(assembler_state& st, const char* name, int mode) {
    // A reference never settles on an existing record: it only gets here when the lookup of
    // symbol_resolve found nothing, and then always makes a new external reference.
    if (mode != MODE_REFER) {
        if (symbol* sym = index_find(st, name)) {
            if (mode == MODE_EXPORT) return sym;
            if (sym->type == S_USER) {
                sym->flags |= SYM_MULTIDEF;   // reported by define_label in the last pass
                return sym;
            }
            sym->type = S_USER;
            sym->area = st.dot->area;
            sym->value = st.dot->value;
            return sym;
        }
    }
    if (st.pass == 0 && mode == MODE_REFER) return nullptr;

    symbol* sym = new_linked_symbol(st, name);
    if (mode == MODE_DEFINE && std::strcmp(name, ".") != 0) {
        sym->type = S_USER;
        sym->area = st.dot->area;
        sym->value = st.dot->value;
    } else if (mode == MODE_EXPORT) {
        sym->type = S_EXPORTED;
    } else {
        sym->type = S_UNDEF;   // a reference, or "." itself while the tables are loaded
    }
    return sym;
}

symbol* symbol_find(assembler_state& st, const char* name) { return index_find(st, name); }

bool builtin_reserved(assembler_state& st, const char* name) {
    const builtin_row* row = builtin_find(st, name);
    return row && !(row->code & BUILTIN_EXTENSION);
}

bool name_is_defined(assembler_state& st, const char* name) {
    if (macro_find(st, name) || define_exists(st, name)) return true;
    const symbol* sym;
    if (name[0] == '.' && name[1] != '\0') {
        sym = temp_label_lookup(st, name);
    } else {
        sym = in_expansion(st) ? local_lookup(st, name) : nullptr;
        if (!sym) sym = symbol_find(st, name);
    }
    return sym && sym->type == S_USER;
}

symbol* symbol_resolve(assembler_state& st, const char* name, int mode) {
    if (name[0] == '.' && name[1] != '\0')
        return temp_label_resolve(st, temp_owner(st), name, mode != MODE_REFER);
    // Only pass 0 creates; later passes find the records pass 0 made, whatever the mode.
    if (st.pass == 0 && mode != MODE_REFER)
        return in_label_scope(st) ? local_define(st, name) : symbol_enter(st, name, mode);
    return in_label_scope(st) ? local_find(st, name) : symbol_find(st, name);
}

namespace {

// One walk of the tables prepares the header: its count, its reference lines in chain order
// and the grouping of the records by area. The walk that closes the tables at the start of
// pass 3 is that walk, so the header needs no other.
void prepare_header(assembler_state& st, bool close) {
    std::vector<uint8_t> counted_area;   // by area index: bss or data
    for (const area_record* a = st.area_list; a; a = a->next)
        if (a->index >= 0) {
            const std::size_t at = static_cast<std::size_t>(a->index);
            if (at >= counted_area.size()) counted_area.resize(at + 1);
            counted_area[at] = is_bss_or_data(a);
        }
    auto in_counted_area = [&](const area_record* area) {
        if (!area) return false;
        const auto at = static_cast<std::size_t>(area->index);
        return area->index >= 0 && at < counted_area.size() ? counted_area[at] != 0
                                                            : is_bss_or_data(area);
    };
    auto& t = tables(st);
    t.header_ready = false;
    t.header_count = 0;
    t.header_refs.clear();
    for (std::vector<symbol*>& members : t.area_members) members.clear();
    for (symbol* head : t.symbol_table)
        for (symbol* sym = head; sym; sym = sym->next) {
            if (close) {
                if (sym->type == S_UNDEF) sym->flags |= SYM_GLOBAL;
                else if (sym->type == S_EXPORTED)
                    asm_error(st, "Exported symbol '%s' does not have a definition", sym->name);
            }
            area_record* area = sym->area;
            // The header count is not the number of symbol lines: members of "bss" and "data"
            // count even when they are not global, and global absolute names count without
            // getting a line.
            if ((sym->flags & SYM_GLOBAL) || in_counted_area(area)) ++t.header_count;
            if (!area && (sym->flags & SYM_GLOBAL) && sym->type == S_UNDEF) t.header_refs.push_back(sym);
            if (area && area->index >= 0) {
                std::size_t at = static_cast<std::size_t>(area->index);
                if (at >= t.area_members.size()) t.area_members.resize(at + 1);
                t.area_members[at].push_back(sym);
            }
        }
    t.area_members_valid = true;
    t.header_ready = true;
}

}  // namespace

void close_symbols(assembler_state& st) { prepare_header(st, true); }

int count_header_symbols(assembler_state& st) {
    auto& t = tables(st);
    if (!t.header_ready) prepare_header(st, false);
    return t.header_count;
}

int write_ref_symbols(assembler_state& st, symbol_line_writer write_symbol_line) {
    auto& t = tables(st);
    if (!t.header_ready) prepare_header(st, false);
    t.header_ready = false;
    int index = 0;
    for (symbol* sym : t.header_refs) {
        sym->index = static_cast<uint16_t>(index++);
        write_symbol_line(st, sym);
    }
    return index;
}

int write_area_symbols(assembler_state& st, int first_index, area_record* area,
                       symbol_line_writer write_symbol_line) {
    int index = first_index;
    if (!area) return index;   // absolute globals get no symbol line
    auto& t = tables(st);
    auto visit = [&](symbol* sym) {
        if (sym->area == area && (sym->flags & SYM_GLOBAL)) {
            sym->index = static_cast<uint16_t>(index++);
            write_symbol_line(st, sym);
        }
    };
    if (t.area_members_valid && area->index >= 0) {
        std::size_t at = static_cast<std::size_t>(area->index);
        if (at < t.area_members.size())
            for (symbol* sym : t.area_members[at]) visit(sym);
        // The newest area is the header's last: the grouping serves this one header only.
        if (st.area_list && area->index >= st.area_list->index)
            t.area_members_valid = false;
        return index;
    }
    for (symbol* head : t.symbol_table)
        for (symbol* sym = head; sym; sym = sym->next) visit(sym);
    return index;
}

void symbols_reset(assembler_state& st) {
    symbol_index_reset(st);
    // Field by field: the vectors keep their room for the next pass, and the block of
    // built-in rows stays where load_builtins put it.
    auto& t = tables(st);
    for (builtin_row*& head : t.builtin_table) head = nullptr;
    for (symbol*& head : t.symbol_table) head = nullptr;
    t.all_records.clear();
    t.area_members.clear();
    t.area_members_valid = false;
    t.header_refs.clear();
    t.header_count = 0;
    t.header_ready = false;
    t.lowered[0] = '\0';
}

void make_symbol_table_part(assembler_state& st) { make_unit_part(st.symbol_table); }
