// The lookup accelerators of the symbol tables, behind find and insert: the index of user
// symbols keyed by the folded name with its cache of recent slots, the slots of compiler-made
// serial names, the slots of the built-in names, and the slots of the area names. The chains
// and lists of the tables fix every observable order; these only find sooner what a walk of
// a chain or list would find first.
#include "symbol_index.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sys/mman.h>

#include "../util/diagnostics.hpp"
#include "../util/files.hpp"
#include "../util/source.hpp"
#include "../util/ascii.hpp"

namespace {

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

// The index of a run's user symbols.
struct name_index {
    std::vector<index_record> index_records;
    std::vector<index_slot> index_slots;   // a power of two in size, at most three quarters used
    std::size_t index_names = 0;           // slots in use
    index_slot recent_slots[RECENT_SLOTS];   // zero: the part comes from fresh pages
};

// The slot of the folded name, or the empty slot where it would go.
index_slot& find_slot(name_index& n, const char* name, folded_key key) {
    std::size_t mask = n.index_slots.size() - 1;
    for (std::size_t i = key.hash & mask;; i = (i + 1) & mask) {
        index_slot& slot = n.index_slots[i];
        if (slot.newest == 0) return slot;
        if (slot.hash == key.hash && folded_equal(name, key.len, slot.newest_sym->name))
            return slot;
    }
}

void grow_index(name_index& n) {
    std::vector<index_slot> old = std::move(n.index_slots);
    n.index_slots.assign(old.empty() ? 1024 : old.size() * 2, index_slot{0, 0, nullptr});
    std::size_t mask = n.index_slots.size() - 1;
    for (const index_slot& slot : old) {
        if (slot.newest == 0) continue;
        std::size_t i = slot.hash & mask;
        while (n.index_slots[i].newest != 0) i = (i + 1) & mask;
        n.index_slots[i] = slot;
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
constexpr std::size_t SERIAL_BLOCK_BUDGET = 1024; // blocks in all, 22.5 KB each, at least
// A long source makes more such names: the budget grows with the text read, a block for every
// 16 KB (so a source whose names are all far apart gets no more blocks than 1.4 times its
// size), until the first name it refuses; after that it never grows, so that no block is made
// for a name already entered in the table.
constexpr std::size_t SOURCE_BYTES_PER_SERIAL_BLOCK = 16384;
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
    uint64_t prefix;                      // folded, packed, NUL-padded
    std::vector<serial_block*> blocks;    // by number / SERIAL_BLOCK
};

// The blocks come from regions of fresh anonymous memory, which the system hands out zeroed
// (every slot empty) a page at a time as the pages are first touched: a block holding the few
// names a small file has far apart costs a page or two, not the 20 KB it spans, and none is
// cleared by hand.
constexpr std::size_t SERIAL_REGION_BLOCKS = 64;
struct serial_region { void* base; std::size_t used; };

serial_block* new_serial_block(std::vector<serial_region>& serial_regions) {
    if (serial_regions.empty() || serial_regions.back().used == SERIAL_REGION_BLOCKS) {
        void* base = mmap(nullptr, SERIAL_REGION_BLOCKS * sizeof(serial_block),
                          PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) throw std::bad_alloc();
        serial_regions.push_back({base, 0});
    }
    serial_region& region = serial_regions.back();
    void* at = static_cast<serial_block*>(region.base) + region.used++;
    return new (at) serial_block;   // left as the system gave it: zero
}

void release_serial_regions(std::vector<serial_region>& serial_regions) {
    for (const serial_region& region : serial_regions)
        munmap(region.base, SERIAL_REGION_BLOCKS * sizeof(serial_block));
    serial_regions.clear();
}

// The serial slots of a run. Its regions go back to the system with it.
struct serial_index {
    std::vector<serial_family> serial_families;
    std::size_t serial_blocks_used = 0;
    std::size_t serial_block_budget = SERIAL_BLOCK_BUDGET;
    std::size_t serial_source_bytes = 0;
    bool serial_budget_spent = false;
    // Consecutive lookups mostly stay within one family (the labels, then the constants).
    std::size_t last_family = 0;
    std::vector<serial_region> serial_regions;

    serial_index() = default;
    serial_index(const serial_index&) = delete;
    serial_index& operator=(const serial_index&) = delete;
    ~serial_index() { release_serial_regions(serial_regions); }
};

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

serial_family* find_family(serial_index& s, uint64_t prefix) {
    std::vector<serial_family>& families = s.serial_families;
    if (s.last_family < families.size() && families[s.last_family].prefix == prefix)
        return &families[s.last_family];
    for (std::size_t f = 0; f < families.size(); ++f)
        if (families[f].prefix == prefix) {
            s.last_family = f;
            return &families[f];
        }
    return nullptr;
}

// The entry of a serial name, or none when its prefix or block does not exist.
inline serial_entry* serial_slot(serial_index& s, const serial_key& key) {
    serial_family* family = find_family(s, key.prefix);
    const std::size_t at = key.number / SERIAL_BLOCK;
    if (!family || at >= family->blocks.size()) return nullptr;
    serial_block* block = family->blocks[at];
    return block ? &block->entries[key.number % SERIAL_BLOCK] : nullptr;
}

// The same, making the family and the block when they can be had within the budget; name_room
// is where the entry's record keeps its name.
serial_entry* serial_slot_made(serial_index& s, const serial_key& key, char** name_room) {
    serial_family* family = find_family(s, key.prefix);
    if (!family) {
        if (s.serial_families.size() == SERIAL_FAMILIES) return nullptr;
        family = &s.serial_families.emplace_back();
        family->prefix = key.prefix;
        s.last_family = s.serial_families.size() - 1;
    }
    // The list of blocks grows to the numbers in use, not to the largest number there could be.
    const std::size_t at = key.number / SERIAL_BLOCK;
    if (at >= family->blocks.size()) family->blocks.resize(at + 1);
    serial_block*& block = family->blocks[at];
    if (!block) {
        if (s.serial_blocks_used >= s.serial_block_budget) {
            s.serial_budget_spent = true;
            return nullptr;
        }
        block = new_serial_block(s.serial_regions);
        ++s.serial_blocks_used;
    }
    *name_room = block->names[key.number % SERIAL_BLOCK];
    return &block->entries[key.number % SERIAL_BLOCK];
}

// The record of a serial slot whose spelling is this one: the newest when the masks agree
// (or under -c, where every record of the slot is equal), else an older one of that mask.
symbol* serial_record(const name_index& n, const index_slot& slot, uint32_t case_mask, bool fold) {
    if (slot.newest == 0) return nullptr;
    if (fold || slot.hash == case_mask) return slot.newest_sym;
    const std::vector<index_record>& records = n.index_records;
    for (uint32_t r = records[slot.newest - 1].older; r != 0; r = records[r - 1].older)
        if (serial_case_mask(records[r - 1].sym->name) == case_mask)
            return records[r - 1].sym;
    return nullptr;
}

void serial_insert(name_index& n, index_slot& slot, symbol* sym, uint32_t case_mask) {
    n.index_records.push_back({sym, slot.newest});
    slot.newest = static_cast<uint32_t>(n.index_records.size());
    slot.newest_sym = sym;
    slot.hash = case_mask;
}

void index_insert(name_index& n, symbol* sym) {
    if ((n.index_names + 1) * 4 > n.index_slots.size() * 3) grow_index(n);
    index_slot& slot = find_slot(n, sym->name, fold_hash(sym->name));
    if (slot.newest == 0) {
        slot.hash = fold_hash(sym->name).hash;
        ++n.index_names;
    }
    n.index_records.push_back({sym, slot.newest});
    slot.newest = static_cast<uint32_t>(n.index_records.size());
    slot.newest_sym = sym;
    n.recent_slots[slot.hash & (RECENT_SLOTS - 1)] = slot;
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
// The slots point at the run's copies of the rows, which load_builtins makes.
struct builtin_index {
    builtin_slot builtin_slots[BUILTIN_SLOTS];   // zero: the part comes from fresh pages
    bool builtin_slots_complete = true;
};

constexpr std::array<uint8_t, 256> make_lower_table() {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = static_cast<uint8_t>(lower_ascii(c));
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

void builtin_slot_insert(builtin_index& b, builtin_row* row) {
    builtin_key key;
    if (!pack_lowered(row->name, &key)) {
        b.builtin_slots_complete = false;
        return;
    }
    for (std::size_t i = builtin_slot_of(key);; i = (i + 1) & (BUILTIN_SLOTS - 1)) {
        builtin_slot& slot = b.builtin_slots[i];
        if (!slot.row || (slot.key.lo == key.lo && slot.key.hi == key.hi)) {
            slot.key = key;
            slot.row = row;
            return;
        }
    }
}

// Areas are found by name in constant time: for each name the area a walk of the list would
// meet first, the newest of that name; areas named "data" (one per global a compiler writes)
// by the line that made them. The list only ever gains a new head, so the index takes in the
// areas added since it last looked; a list it does not know (emptied by -n, a new run) is
// taken in whole.
struct area_index {
    std::unordered_map<std::string_view, area_record*> areas_by_name;
    std::unordered_map<int, area_record*> data_areas_by_line;
    const area_record* indexed_head = nullptr;
    std::vector<area_record*> added_areas;
};

std::string_view area_key(const char* name) { return {name, strnlen(name, NAME_MAX_LEN)}; }

// Takes in one area, newer than every area taken in before it.
void index_area(area_index& a, area_record* area) {
    a.areas_by_name.insert_or_assign(area_key(area->name), area);
    if (std::strcmp(area->name, "data") == 0)
        a.data_areas_by_line.insert_or_assign(area->data_line, area);
}

void sync_area_index(assembler_state& st, area_index& a) {
    if (a.indexed_head == st.area_list) return;
    a.added_areas.clear();
    area_record* area = st.area_list;
    for (; area && area != a.indexed_head; area = area->next) a.added_areas.push_back(area);
    if (area != a.indexed_head) {   // the list is not the one indexed: all of it is new
        a.areas_by_name.clear();
        a.data_areas_by_line.clear();
    }
    for (auto it = a.added_areas.rbegin(); it != a.added_areas.rend(); ++it) index_area(a, *it);
    a.indexed_head = st.area_list;
}

}  // namespace

// Everything the lookups of one run have built.
struct symbol_index_state {
    name_index names;
    serial_index serials;
    builtin_index builtins;
    area_index areas;
};

namespace {

symbol_index_state& indexes(assembler_state& st) { return run_part(st.symbol_index); }

}  // namespace

// The newest record whose name equals this one (exactly, or ignoring case under -c).
symbol* index_find(assembler_state& st, const char* name) {
    symbol_index_state& x = indexes(st);
    const bool fold = st.case_fold;
    serial_key serial;
    if (serial_of(name, name_limit(name), &serial))
        if (const serial_entry* entry = serial_slot(x.serials, serial))
            return serial_record(x.names, entry->slot, serial.case_mask, fold);
    name_index& n = x.names;
    if (n.index_slots.empty()) return nullptr;
    folded_key key = fold_hash(name);
    index_slot& recent = n.recent_slots[key.hash & (RECENT_SLOTS - 1)];
    if (!(recent.newest != 0 && recent.hash == key.hash &&
          folded_equal(name, key.len, recent.newest_sym->name))) {
        const index_slot& found = find_slot(n, name, key);
        if (found.newest == 0) return nullptr;
        recent = found;
    }
    const index_slot& slot = recent;
    if (names_equal(name, slot.newest_sym->name, fold)) return slot.newest_sym;
    const std::vector<index_record>& records = n.index_records;
    for (uint32_t r = records[slot.newest - 1].older; r != 0; r = records[r - 1].older)
        if (names_equal(name, records[r - 1].sym->name, fold)) return records[r - 1].sym;
    return nullptr;
}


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

symbol* serial_find(assembler_state& st, const serial_key& key, bool* answered) {
    symbol_index_state& x = indexes(st);
    const serial_entry* entry = serial_slot(x.serials, key);
    *answered = entry != nullptr;
    return entry ? serial_record(x.names, entry->slot, key.case_mask, st.case_fold) : nullptr;
}

// A new record of the name, the newest of its index entry (or of its serial slot, whose own
// record it is when the slot is new).
symbol* index_new_record(assembler_state& st, const char* name) {
    ++st.names_made;
    symbol_index_state& x = indexes(st);
    serial_key serial;
    char* name_room = nullptr;
    if (serial_of(name, name_limit(name), &serial))
        if (serial_entry* entry = serial_slot_made(x.serials, serial, &name_room)) {
            symbol* sym;
            if (entry->slot.newest == 0) {
                sym = &entry->record;
                std::size_t len = strnlen(name, SERIAL_NAME_ROOM - 1);
                std::memcpy(name_room, name, len);
                name_room[len] = '\0';
                sym->name = name_room;
                keep_record(st, sym);
            } else {
                sym = new_symbol(st, name);
            }
            serial_insert(x.names, entry->slot, sym, serial.case_mask);
            return sym;
        }
    symbol* sym = new_symbol(st, name);
    index_insert(x.names, sym);
    return sym;
}

void builtin_index_insert(assembler_state& st, builtin_row* row) {
    builtin_slot_insert(indexes(st).builtins, row);
}

// Every statement word is looked up here first: the index answers nearly every one, the table
// the rest.
builtin_row* builtin_find(assembler_state& st, const char* name) {
    const builtin_index& b = indexes(st).builtins;
    if (!b.builtin_slots_complete) return builtin_table_find(st, name);
    builtin_key key;
    if (!pack_lowered(name, &key)) return nullptr;
    for (std::size_t i = builtin_slot_of(key);; i = (i + 1) & (BUILTIN_SLOTS - 1)) {
        const builtin_slot& slot = b.builtin_slots[i];
        if (!slot.row) return nullptr;
        if (slot.key.lo == key.lo && slot.key.hi == key.hi) return slot.row;
    }
}

area_record* area_find(assembler_state& st, const char* name) {
    area_index& a = indexes(st).areas;
    sync_area_index(st, a);
    // Every ".area data" statement owns its area, found again in later passes by its line.
    if (std::strcmp(name, "data") == 0) {
        auto found = a.data_areas_by_line.find(st.line_number);
        return found == a.data_areas_by_line.end() ? nullptr : found->second;
    }
    auto found = a.areas_by_name.find(area_key(name));
    return found == a.areas_by_name.end() ? nullptr : found->second;
}

void serial_names_expected(assembler_state& st, std::size_t source_bytes) {
    serial_index& s = indexes(st).serials;
    if (s.serial_budget_spent) return;
    s.serial_source_bytes += source_bytes;
    s.serial_block_budget =
        std::max(SERIAL_BLOCK_BUDGET, s.serial_source_bytes / SOURCE_BYTES_PER_SERIAL_BLOCK);
}

void symbol_index_reset(assembler_state& st) {
    if (!st.symbol_index) return;   // nothing built yet: a new part is in its reset state
    // Field by field: the vectors and maps keep their room for the next pass.
    symbol_index_state& x = *st.symbol_index;
    area_index& a = x.areas;
    a.areas_by_name.clear();
    a.data_areas_by_line.clear();
    a.indexed_head = nullptr;
    a.added_areas.clear();
    builtin_index& b = x.builtins;
    for (builtin_slot& slot : b.builtin_slots) slot = builtin_slot{};
    b.builtin_slots_complete = true;
    name_index& n = x.names;
    n.index_records.clear();
    n.index_slots.clear();
    n.index_names = 0;
    for (index_slot& slot : n.recent_slots) slot = index_slot{0, 0, nullptr};
    serial_index& s = x.serials;
    s.serial_families.clear();
    release_serial_regions(s.serial_regions);
    s.serial_blocks_used = 0;
    s.serial_block_budget = SERIAL_BLOCK_BUDGET;
    s.serial_source_bytes = 0;
    s.serial_budget_spent = false;
    s.last_family = 0;
}

// The slot tables are large and a short run touches few of their entries: the part comes from
// fresh pages, which the system gives zeroed as they are first touched, and only those are paid
// for (a build of many small files runs many short runs).
void make_symbol_index_part(assembler_state& st) {
    void* room = mmap(nullptr, sizeof(symbol_index_state), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (room == MAP_FAILED) throw std::bad_alloc();
    st.symbol_index = unit_part<symbol_index_state>(
        new (room) symbol_index_state, [](symbol_index_state* p) {
            p->~symbol_index_state();
            munmap(p, sizeof(symbol_index_state));
        });
}
