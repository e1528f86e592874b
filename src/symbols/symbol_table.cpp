// The built-in and user symbol tables: two arrays of 256 chains with insertion at the head,
// the one name hash, the pass rules for defining, referring and exporting, the end-of-pass
// close of the table, and the enumerations that number symbols for the object file header.
// The chains fix the observable order; lookups go through an index keyed by the folded name.
#include "symbols.hpp"

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "../driver/driver.hpp"
#include "../output/output.hpp"
#include "../statements/statements.hpp"
#include "../target/target.hpp"
#include "../util/ascii.hpp"

namespace {

constexpr unsigned TABLE_CHAINS = 256;
constexpr unsigned TABLE_MASK = TABLE_CHAINS - 1;


// The name hash is a plain sum, so generated names (L1 ... L99999) crowd into a few chains.
// The chains stay the order of symbol lines and object indexes; finding a name goes through
// an index instead: an open-addressing table keyed by the name with its letters folded, whose
// entry leads to every record of that folded name, newest first. The newest record equal
// under the rules of -c is the one a walk of its chain from the head would meet first.
std::size_t folded(char c) {
    return static_cast<std::size_t>(upper_ascii(static_cast<unsigned char>(c)));
}

// One record of the index; `older` is 1 + the position of the next older record of the same
// folded name in index_records, 0 at the oldest.
struct index_record { symbol* sym; uint32_t older; };
// A slot of the table: the folded name's hash and 1 + the position of its newest record, or
// 0 for an empty slot. The newest record itself rides along, so that a lookup of a name with
// one record touches the slot and the symbol and nothing else.
struct index_slot { uint32_t hash; uint32_t newest; symbol* newest_sym; };

std::vector<index_record> index_records;
std::vector<index_slot> index_slots;   // a power of two in size, at most three quarters used
std::size_t index_names;               // slots in use

struct folded_key { uint32_t hash; std::size_t len; };

folded_key fold_hash(const char* name) {
    uint64_t h = 14695981039346656037ull;   // FNV-1a over the folded name
    std::size_t i = 0;
    for (; i < static_cast<std::size_t>(NAME_MAX_LEN) && name[i]; ++i)
        h = (h ^ folded(name[i])) * 1099511628211ull;
    return {static_cast<uint32_t>(h ^ (h >> 32)), i};
}

// The stored name (already cut to 128) against the first len characters of name.
bool folded_equal(const char* name, std::size_t len, const char* stored) {
    for (std::size_t i = 0; i < len; ++i)
        if (folded(name[i]) != folded(stored[i])) return false;
    return stored[len] == '\0';
}

// Names are mostly looked up soon after they were defined or last used (a branch to a label
// a few lines away), while the table is far larger than the processor's caches. A small
// direct-mapped copy of the slots met last answers those lookups from the cache; every change
// to a slot is made to its copy as well, and growing the table leaves the copies valid.
constexpr std::size_t RECENT_SLOTS = 4096;
index_slot recent_slots[RECENT_SLOTS];

// The slot of the folded name, or the empty slot where it would go.
index_slot& find_slot(const char* name, folded_key key) {
    std::size_t mask = index_slots.size() - 1;
    for (std::size_t i = key.hash & mask;; i = (i + 1) & mask) {
        index_slot& slot = index_slots[i];
        if (slot.newest == 0) return slot;
        if (slot.hash == key.hash && folded_equal(name, key.len, slot.newest_sym->name))
            return slot;
    }
}

void grow_index() {
    std::vector<index_slot> old = std::move(index_slots);
    index_slots.assign(old.empty() ? 1024 : old.size() * 2, index_slot{0, 0, nullptr});
    std::size_t mask = index_slots.size() - 1;
    for (const index_slot& slot : old) {
        if (slot.newest == 0) continue;
        std::size_t i = slot.hash & mask;
        while (index_slots[i].newest != 0) i = (i + 1) & mask;
        index_slots[i] = slot;
    }
}

// Compiler-made names are a short prefix and a serial number (L1, L2 ... K17), and a source
// defines and uses them mostly in the order of their numbers. Such names get their slots
// from an array per prefix indexed by the number instead, so that labels used close together
// have their slots close together too. The arrays come in blocks, allocated on the first name
// that needs one, within a budget; a name whose prefix or block could not be had when it was
// first entered goes to the table, and since nothing is allocated later, neither could it be
// at any later lookup: every name has its slot in one place only. Case variants have the
// same folded prefix and number, so they share a slot as in the table.
constexpr std::size_t SERIAL_PREFIX_CHARS = 8;
constexpr int SERIAL_DIGITS = 6;                 // numbers up to 999999
constexpr std::size_t SERIAL_FAMILIES = 16;
constexpr std::size_t SERIAL_BLOCK = 256;        // slots of a block
constexpr std::size_t SERIAL_BLOCK_BUDGET = 1024; // blocks in all, 22.5 KB each
constexpr std::size_t SERIAL_BLOCKS_PER_FAMILY = 1000000 / SERIAL_BLOCK + 1;

// A slot of a serial name carries the first record of that name, so that a lookup of a label
// defined far away reads one cache line instead of two (the table far exceeds the caches);
// the names are kept beside the entries. Later records of a name (case variants) are
// allocated as any other.
constexpr std::size_t SERIAL_NAME_ROOM = SERIAL_PREFIX_CHARS + SERIAL_DIGITS + 2;
struct alignas(64) serial_entry {
    index_slot slot;
    symbol record;
};
static_assert(sizeof(serial_entry) == 64);
struct serial_block {
    serial_entry entries[SERIAL_BLOCK];
    char names[SERIAL_BLOCK][SERIAL_NAME_ROOM];
};

struct serial_family {
    uint64_t prefix;                                     // folded, packed, NUL-padded
    std::vector<std::unique_ptr<serial_block>> blocks;   // by number / SERIAL_BLOCK
};
std::vector<serial_family> serial_families;
std::size_t serial_blocks_used;
// Consecutive lookups mostly stay within one family (the labels, then the constants).
std::size_t last_family;

constexpr std::array<uint8_t, 256> make_upper_table() {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = static_cast<uint8_t>(upper_ascii(c));
    return t;
}
constexpr std::array<uint8_t, 256> upper_table = make_upper_table();

// The letters of a serial prefix that are written in lower case, one bit each. Names of one
// slot have the same folded prefix, so they are spelt alike exactly when their masks agree,
// and the slot keeps the mask of its newest record (in the hash field, which serial slots
// do not otherwise use): without -c a lookup compares the masks instead of the names.
constexpr uint32_t lower_bit(unsigned char c, std::size_t i) {
    return static_cast<uint32_t>(c >= 'a' && c <= 'z') << i;
}

static_assert(SERIAL_BLOCKS_PER_FAMILY * SERIAL_BLOCK > 999999);

uint32_t serial_case_mask(const char* name) {
    uint32_t mask = 0;
    for (std::size_t i = 0; name[i] && !(name[i] >= '0' && name[i] <= '9'); ++i)
        mask |= lower_bit(static_cast<unsigned char>(name[i]), i);
    return mask;
}

// The prefix of a serial name is made of name characters that are no digits; whatever ends
// the digits, the NUL included, must then be the end of the name.
enum : uint8_t { SERIAL_OTHER, SERIAL_PREFIX_CHAR };
constexpr std::array<uint8_t, 256> make_serial_chars() {
    std::array<uint8_t, 256> t{};
    for (int c = 'a'; c <= 'z'; ++c) t[c] = SERIAL_PREFIX_CHAR;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = SERIAL_PREFIX_CHAR;
    for (char c : {'_', '.', '$'}) t[static_cast<unsigned char>(c)] = SERIAL_PREFIX_CHAR;
    return t;
}
constexpr std::array<uint8_t, 256> serial_chars = make_serial_chars();

// Where a name looked up by its text ends at the latest: names are cut to 128 characters.
const char* name_limit(const char* name) { return name + NAME_MAX_LEN + 1; }

serial_family* find_family(uint64_t prefix) {
    if (last_family < serial_families.size() && serial_families[last_family].prefix == prefix)
        return &serial_families[last_family];
    for (std::size_t f = 0; f < serial_families.size(); ++f)
        if (serial_families[f].prefix == prefix) {
            last_family = f;
            return &serial_families[f];
        }
    return nullptr;
}

// The entry of a serial name, or none when its prefix or block does not exist.
inline serial_entry* serial_slot(const serial_key& key) {
    serial_family* family = find_family(key.prefix);
    if (!family) return nullptr;
    serial_block* block = family->blocks[key.number / SERIAL_BLOCK].get();
    return block ? &block->entries[key.number % SERIAL_BLOCK] : nullptr;
}

// The same, making the family and the block when they can be had within the budget; name_room
// is where the entry's record keeps its name.
serial_entry* serial_slot_made(const serial_key& key, char** name_room) {
    serial_family* family = find_family(key.prefix);
    if (!family) {
        if (serial_families.size() == SERIAL_FAMILIES) return nullptr;
        family = &serial_families.emplace_back();
        family->prefix = key.prefix;
        family->blocks.resize(SERIAL_BLOCKS_PER_FAMILY);
        last_family = serial_families.size() - 1;
    }
    std::unique_ptr<serial_block>& block = family->blocks[key.number / SERIAL_BLOCK];
    if (!block) {
        if (serial_blocks_used == SERIAL_BLOCK_BUDGET) return nullptr;
        block = std::make_unique<serial_block>();   // zeroed: all empty
        ++serial_blocks_used;
    }
    *name_room = block->names[key.number % SERIAL_BLOCK];
    return &block->entries[key.number % SERIAL_BLOCK];
}

// The record of a serial slot whose spelling is this one: the newest when the masks agree
// (or under -c, where every record of the slot is equal), else an older one of that mask.
symbol* serial_record(const index_slot& slot, uint32_t case_mask) {
    if (slot.newest == 0) return nullptr;
    if (asm_state.case_fold || slot.hash == case_mask) return slot.newest_sym;
    for (uint32_t r = index_records[slot.newest - 1].older; r != 0; r = index_records[r - 1].older)
        if (serial_case_mask(index_records[r - 1].sym->name) == case_mask)
            return index_records[r - 1].sym;
    return nullptr;
}

void serial_insert(index_slot& slot, symbol* sym, uint32_t case_mask) {
    index_records.push_back({sym, slot.newest});
    slot.newest = static_cast<uint32_t>(index_records.size());
    slot.newest_sym = sym;
    slot.hash = case_mask;
}

void index_insert(symbol* sym) {
    if ((index_names + 1) * 4 > index_slots.size() * 3) grow_index();
    index_slot& slot = find_slot(sym->name, fold_hash(sym->name));
    if (slot.newest == 0) {
        slot.hash = fold_hash(sym->name).hash;
        ++index_names;
    }
    index_records.push_back({sym, slot.newest});
    slot.newest = static_cast<uint32_t>(index_records.size());
    slot.newest_sym = sym;
    recent_slots[slot.hash & (RECENT_SLOTS - 1)] = slot;
}

// Header writing walks the table once per area; write_ref_symbols, which walks it first,
// also sorts the records that have an area by the area's index, in chain order, so that
// each area's walk only visits its own candidates. Any new record makes the grouping stale.
std::vector<std::vector<symbol*>> area_members;
bool area_members_valid;
// Prepared by close_symbols for the header that follows it, until a record is added.
std::vector<symbol*> header_refs;
int header_count;
bool header_ready;

// Every record made by new_symbol or placed in a serial slot, in the order they were made.
std::vector<symbol*> all_records;

builtin_row* builtin_table[TABLE_CHAINS];
symbol* symbol_table[TABLE_CHAINS];
char lowered[NAME_MAX_LEN + 1];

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

// Every statement word is looked up among the built-in names, so besides the chains there is
// a small table keyed by the lowered name packed into two words (built-in names are short).
// It holds the row a walk of the chain would meet first: the one entered last of that name.
// A name too long to pack is no built-in name; a row too long to pack turns the table off.
constexpr std::size_t KEY_CHARS = 16;
struct builtin_key { uint64_t lo, hi; };
struct builtin_slot { builtin_key key; builtin_row* row; };
// A power of two far above the rows entered, so that nearly every word is found, or found
// missing, at its first slot.
constexpr unsigned BUILTIN_SLOT_BITS = 11;
constexpr std::size_t BUILTIN_SLOTS = std::size_t{1} << BUILTIN_SLOT_BITS;
builtin_slot builtin_slots[BUILTIN_SLOTS];
bool builtin_slots_complete = true;

constexpr std::array<uint8_t, 256> make_lower_table() {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = static_cast<uint8_t>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    return t;
}
constexpr std::array<uint8_t, 256> lower_table = make_lower_table();
static_assert(lower_table['Q'] == 'q' && lower_table['q'] == 'q' && lower_table['.'] == '.');

// Character i goes to byte i % 8 of word i / 8, NUL-padded; the words are only ever compared
// with words packed the same way.
bool pack_lowered(const char* name, builtin_key* key) {
    uint64_t words[2] = {0, 0};
    for (std::size_t i = 0; name[i]; ++i) {
        if (i == KEY_CHARS) return false;
        words[i / 8] |= static_cast<uint64_t>(lower_table[static_cast<unsigned char>(name[i])])
                        << (8 * (i % 8));
    }
    key->lo = words[0];
    key->hi = words[1];
    return true;
}

std::size_t builtin_slot_of(const builtin_key& key) {
    uint64_t h = key.lo * 0x9E3779B97F4A7C15ull ^ key.hi * 0xC2B2AE3D27D4EB4Full;
    return static_cast<std::size_t>(h >> (64 - BUILTIN_SLOT_BITS));   // the best-mixed bits
}

void builtin_slot_insert(builtin_row* row) {
    builtin_key key;
    if (!pack_lowered(row->name, &key)) {
        builtin_slots_complete = false;
        return;
    }
    for (std::size_t i = builtin_slot_of(key);; i = (i + 1) & (BUILTIN_SLOTS - 1)) {
        builtin_slot& slot = builtin_slots[i];
        if (!slot.row || (slot.key.lo == key.lo && slot.key.hi == key.hi)) {
            slot.key = key;
            slot.row = row;
            return;
        }
    }
}

void builtin_insert(const builtin_row* row, int skip) {
    auto* copy = static_cast<builtin_row*>(alloc_or_die(sizeof(builtin_row)));
    *copy = *row;
    copy->name += skip;
    unsigned chain = builtin_hash(copy->name);
    copy->next = builtin_table[chain];
    builtin_table[chain] = copy;
    builtin_slot_insert(copy);
}

// The newest record whose name equals this one (exactly, or ignoring case under -c).
symbol* newest_equal(const char* name) {
    serial_key serial;
    if (serial_of(name, name_limit(name), &serial))
        if (const serial_entry* entry = serial_slot(serial))
            return serial_record(entry->slot, serial.case_mask);
    if (index_slots.empty()) return nullptr;
    folded_key key = fold_hash(name);
    index_slot& recent = recent_slots[key.hash & (RECENT_SLOTS - 1)];
    if (!(recent.newest != 0 && recent.hash == key.hash &&
          folded_equal(name, key.len, recent.newest_sym->name))) {
        const index_slot& found = find_slot(name, key);
        if (found.newest == 0) return nullptr;
        recent = found;
    }
    const index_slot& slot = recent;
    bool fold = asm_state.case_fold;
    if (names_equal(name, slot.newest_sym->name, fold)) return slot.newest_sym;
    for (uint32_t r = index_records[slot.newest - 1].older; r != 0; r = index_records[r - 1].older)
        if (names_equal(name, index_records[r - 1].sym->name, fold)) return index_records[r - 1].sym;
    return nullptr;
}

void chain_symbol(symbol* sym) {
    unsigned chain = name_hash(sym->name, TABLE_MASK);
    sym->next = symbol_table[chain];
    symbol_table[chain] = sym;
    area_members_valid = false;
    header_ready = false;
}

// A new record of the name, at the head of its chain and the newest of its index entry.
symbol* new_linked_symbol(const char* name) {
    serial_key serial;
    char* name_room = nullptr;
    if (serial_of(name, name_limit(name), &serial))
        if (serial_entry* entry = serial_slot_made(serial, &name_room)) {
            symbol* sym;
            if (entry->slot.newest == 0) {
                sym = &entry->record;
                std::size_t len = strnlen(name, SERIAL_NAME_ROOM - 1);
                std::memcpy(name_room, name, len);
                name_room[len] = '\0';
                sym->name = name_room;
                all_records.push_back(sym);
            } else {
                sym = new_symbol(name);
            }
            chain_symbol(sym);
            serial_insert(entry->slot, sym, serial.case_mask);
            return sym;
        }
    symbol* sym = new_symbol(name);
    chain_symbol(sym);
    index_insert(sym);
    return sym;
}

bool is_bss_or_data(const area_record* area) {
    return area && (std::strcmp(area->name, "bss") == 0 || std::strcmp(area->name, "data") == 0);
}

}  // namespace

// A prefix of 1 to 8 name characters that are no digits, then 1 to 6 digits without a
// leading zero (so "L01" and "L1" stay apart), then the end of the name.
bool serial_of(const char* name, const char* end, serial_key* key) {
    const auto* p = reinterpret_cast<const unsigned char*>(name);
    unsigned c = *p;
    if (serial_chars[c] != SERIAL_PREFIX_CHAR) return false;
    uint64_t prefix = upper_table[c];
    uint32_t mask = lower_bit(static_cast<unsigned char>(c), 0);
    std::size_t i = 1;
    for (c = *++p; serial_chars[c] == SERIAL_PREFIX_CHAR; c = *++p, ++i) {
        if (i == SERIAL_PREFIX_CHARS) return false;
        prefix |= static_cast<uint64_t>(upper_table[c]) << (8 * i);
        mask |= lower_bit(static_cast<unsigned char>(c), i);
    }
    unsigned d = c - '1';
    if (d > 8) return false;   // no digit, or a leading zero
    const auto* digits = p;
    uint32_t number = d + 1;
    for (c = *++p; (d = c - '0') <= 9; c = *++p) number = number * 10 + d;
    if (p - digits > SERIAL_DIGITS) return false;
    if (reinterpret_cast<const char*>(p) != end && c) return false;
    key->prefix = prefix;
    key->number = number;
    key->case_mask = mask;
    return true;
}

symbol* serial_find(const serial_key& key, bool* answered) {
    const serial_entry* entry = serial_slot(key);
    *answered = entry != nullptr;
    return entry ? serial_record(entry->slot, key.case_mask) : nullptr;
}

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
    // Rows are stored in lower case and compared with the lowered name, so -c changes nothing.
    if (builtin_slots_complete) {
        builtin_key key;
        if (!pack_lowered(name, &key)) return nullptr;
        for (std::size_t i = builtin_slot_of(key);; i = (i + 1) & (BUILTIN_SLOTS - 1)) {
            const builtin_slot& slot = builtin_slots[i];
            if (!slot.row) return nullptr;
            if (slot.key.lo == key.lo && slot.key.hi == key.hi) return slot.row;
        }
    }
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
    all_records.push_back(sym);
    return sym;
}

void walk_symbol_records(void (*visit)(symbol*)) {
    for (symbol* sym : all_records) visit(sym);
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

    symbol* sym = new_linked_symbol(name);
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

namespace {

// Sources switch between a few dozen areas all the time, so areas are also found by name:
// for each name the area the walk of the list would find first. The index is made again
// whenever the list has a new head (a new area), which happens a few dozen times a run.
constexpr std::size_t AREA_SLOTS = 512;   // a power of two
area_record* area_slots[AREA_SLOTS];
const area_record* area_slots_head = nullptr;
bool area_slots_full = false;   // more names than the index holds: the walk finds them

area_record** area_slot_of(const char* name) {
    for (std::size_t i = name_hash(name, AREA_SLOTS - 1), n = 0; n < AREA_SLOTS;
         i = (i + 1) & (AREA_SLOTS - 1), ++n)
        if (!area_slots[i] || names_equal(name, area_slots[i]->name, false)) return &area_slots[i];
    return nullptr;
}

void index_areas() {
    for (area_record*& slot : area_slots) slot = nullptr;
    area_slots_full = false;
    std::size_t used = 0;
    for (area_record* area = asm_state.area_list; area; area = area->next) {
        area_record** slot = area_slot_of(area->name);
        if (*slot) continue;   // a newer area of the name comes first
        if (++used > AREA_SLOTS / 2) {
            area_slots_full = true;
            break;
        }
        *slot = area;
    }
    area_slots_head = asm_state.area_list;
}

}  // namespace

area_record* area_find(const char* name) {
    // Every ".area data" statement owns its area, found again in later passes by its line.
    bool is_data = std::strcmp(name, "data") == 0;
    if (!is_data) {
        if (area_slots_head != asm_state.area_list) index_areas();
        if (!area_slots_full) return *area_slot_of(name);
    }
    for (area_record* area = asm_state.area_list; area; area = area->next) {
        if (is_data && area->data_line != asm_state.line_number) continue;
        if (names_equal(name, area->name, false)) return area;
    }
    return nullptr;
}

namespace {

// One walk of the tables prepares the header: its count, its reference lines in chain order
// and the grouping of the records by area. The walk that closes the tables at the start of
// pass 3 is that walk, so the header needs no other.
void prepare_header(bool close) {
    std::vector<uint8_t> counted_area;   // by area index: bss or data
    for (const area_record* a = asm_state.area_list; a; a = a->next)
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
    header_ready = false;
    header_count = 0;
    header_refs.clear();
    for (std::vector<symbol*>& members : area_members) members.clear();
    for (symbol* head : symbol_table)
        for (symbol* sym = head; sym; sym = sym->next) {
            if (close) {
                if (sym->type == S_UNDEF) sym->flags |= SYM_GLOBAL;
                else if (sym->type == S_EXPORTED)
                    asm_error("Exported symbol '%s' does not have a definition", sym->name);
            }
            area_record* area = sym->area;
            // The header count is not the number of symbol lines: members of "bss" and "data"
            // count even when they are not global, and global absolute names count without
            // getting a line.
            if ((sym->flags & SYM_GLOBAL) || in_counted_area(area)) ++header_count;
            if (!area && (sym->flags & SYM_GLOBAL) && sym->type == S_UNDEF) header_refs.push_back(sym);
            if (area && area->index >= 0) {
                std::size_t at = static_cast<std::size_t>(area->index);
                if (at >= area_members.size()) area_members.resize(at + 1);
                area_members[at].push_back(sym);
            }
        }
    area_members_valid = true;
    header_ready = true;
}

}  // namespace

void close_symbols() { prepare_header(true); }

int count_header_symbols() {
    if (!header_ready) prepare_header(false);
    return header_count;
}

int write_ref_symbols() {
    if (!header_ready) prepare_header(false);
    header_ready = false;
    int index = 0;
    for (symbol* sym : header_refs) {
        sym->index = static_cast<uint16_t>(index++);
        write_symbol_line(sym);
    }
    return index;
}

int write_area_symbols(int first_index, area_record* area) {
    int index = first_index;
    if (!area) return index;   // absolute globals get no symbol line
    auto visit = [&](symbol* sym) {
        if (sym->area == area && (sym->flags & SYM_GLOBAL)) {
            sym->index = static_cast<uint16_t>(index++);
            write_symbol_line(sym);
        }
    };
    if (area_members_valid && area->index >= 0) {
        std::size_t at = static_cast<std::size_t>(area->index);
        if (at < area_members.size())
            for (symbol* sym : area_members[at]) visit(sym);
        // The newest area is the header's last: the grouping serves this one header only.
        if (asm_state.area_list && area->index >= asm_state.area_list->index)
            area_members_valid = false;
        return index;
    }
    for (symbol* head : symbol_table)
        for (symbol* sym = head; sym; sym = sym->next) visit(sym);
    return index;
}

void symbols_reset() {
    for (area_record*& slot : area_slots) slot = nullptr;
    area_slots_head = nullptr;
    area_slots_full = false;
    for (builtin_row*& head : builtin_table) head = nullptr;
    for (builtin_slot& slot : builtin_slots) slot = builtin_slot{};
    builtin_slots_complete = true;
    for (symbol*& head : symbol_table) head = nullptr;
    index_records.clear();
    all_records.clear();
    index_slots.clear();
    index_names = 0;
    for (index_slot& slot : recent_slots) slot = index_slot{0, 0, nullptr};
    serial_families.clear();
    serial_blocks_used = 0;
    last_family = 0;
    area_members.clear();
    area_members_valid = false;
    header_refs.clear();
    header_count = 0;
    header_ready = false;
    lowered[0] = '\0';
}
