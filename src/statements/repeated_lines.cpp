// Repeated instruction lines: compiler output says "mov A, [X+2]" or "push X" many times
// over. A line whose instruction names no symbol and draws no message gives the same bytes
// wherever it stands, so its size (and, once the last pass has made them, its bytes) is kept
// under its whole text, and every later line with that text takes them without being read.
#include "../util/run_notes.hpp"
#include "statements.hpp"

#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "../util/diagnostics.hpp"
#include "../util/files.hpp"
#include "../util/source.hpp"
#include "../output/output.hpp"
#include "../target/target.hpp"

namespace {

constexpr int HASH_BITS = 14;         // at the most
constexpr int FIRST_HASH_BITS = 10;
constexpr std::size_t SLOTS = std::size_t{1} << HASH_BITS;
constexpr std::size_t SLOTS_USED_MAX = SLOTS / 4 * 3;
constexpr std::size_t TAIL_ROOM = 1 << 18;          // characters after the first 16
constexpr uint32_t BYTES_MAX = 4;
static_assert(LINE_BUFFER_SIZE % 8 == 0, "lines are read a word at a time up to the buffer's end");

enum : uint8_t { SLOT_EMPTY, SLOT_SIZED, SLOT_WITH_BYTES };

struct line_slot {
    uint64_t head[2];          // the first 16 characters, zero past the end of the line
    uint32_t tail;             // where the characters from the 17th on are kept
    uint16_t length;
    uint8_t size;
    uint8_t state;
    uint8_t bytes[BYTES_MAX];
};
static_assert(sizeof(line_slot) == 32);

// The current line's key, made when its statement begins; slot is where its text is kept,
// or the empty slot where it would go.
struct line_key {
    bool made;
    uint64_t head[2];
    uint32_t length;
    uint64_t hash;
    std::size_t slot;
};

}  // namespace

// The lines kept so far in the run.
struct repeated_lines_state {
    // The table is twice as large whenever it is three quarters full, up to SLOTS: a small
    // file fills a few pages, not a page for nearly every line it keeps.
    std::vector<line_slot> slots = std::vector<line_slot>(std::size_t{1} << FIRST_HASH_BITS);
    int hash_bits = FIRST_HASH_BITS;
    std::size_t slots_used = 0;
    // TAIL_ROOM + 8 characters once a line longer than 16 is kept: a word may be read at the
    // end of the last tail.
    // Made on the first line that needs it, zeroed as the kernel gives memory (nothing to pay
    // for the room a short run never uses).
    std::unique_ptr<char, free_memory> tails;
    std::size_t tail_fill = 0;
    line_key current{};
};

namespace {

repeated_lines_state& RL(assembler_state& st) { return run_part(st.repeated_lines); }

// Eight characters, the first in the low byte on every host, so that the masks below keep
// the characters of the line.
uint64_t load_word(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
}

// The bytes of the first and of the second word that belong to a line of n (0..16) characters.
struct head_mask { uint64_t first, second; };
constexpr std::array<head_mask, 17> make_head_masks() {
    std::array<head_mask, 17> m{};
    for (uint32_t n = 0; n <= 16; ++n) {
        m[n].first = n >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1;
        m[n].second = n >= 16 ? ~uint64_t{0} : n <= 8 ? 0 : (uint64_t{1} << (8 * (n - 8))) - 1;
    }
    return m;
}
constexpr std::array<head_mask, 17> head_masks = make_head_masks();
static_assert(head_masks[3].first == 0xFFFFFF && head_masks[3].second == 0);
static_assert(head_masks[9].first == ~uint64_t{0} && head_masks[9].second == 0xFF);

// The first n bytes of a word (all of them from 8 on); the buffer holds old text past the
// line's end.
uint64_t first_bytes(uint64_t w, uint32_t n) { return w & head_masks[n < 8 ? n : 8].first; }

// The hash of a text from its first 16 characters, its length and the characters after them.
uint64_t text_hash(uint64_t head0, uint64_t head1, uint32_t length, const char* rest) {
    uint64_t h = (head0 ^ (head1 * 0xC2B2AE3D27D4EB4Fu) ^ length) * 0x9E3779B97F4A7C15u;
    for (uint32_t at = 16; at < length; at += 8)
        h = (h ^ first_bytes(load_word(rest + (at - 16)), length - at)) * 0x9E3779B97F4A7C15u;
    return h;
}

std::size_t first_probe(const repeated_lines_state& r, uint64_t hash) {
    return static_cast<std::size_t>(hash >> (64 - r.hash_bits));
}
std::size_t next_probe(const repeated_lines_state& r, std::size_t i) {
    return (i + 1) & ((std::size_t{1} << r.hash_bits) - 1);
}

// The table twice as large, every kept line entered again where its hash now leads.
void grow_table(repeated_lines_state& r) {
    const std::vector<line_slot> old = std::move(r.slots);
    r.slots = std::vector<line_slot>(old.size() * 2);
    ++r.hash_bits;
    // A slot of a line of 16 characters or fewer has no tail, and its hash reads none.
    const char* tails = r.tails.get();
    for (const line_slot& s : old) {
        if (s.state == SLOT_EMPTY) continue;
        std::size_t i = first_probe(r, text_hash(s.head[0], s.head[1], s.length, tails + s.tail));
        while (r.slots[i].state != SLOT_EMPTY) i = next_probe(r, i);
        r.slots[i] = s;
    }
}

bool same_text(const assembler_state& st, const repeated_lines_state& r, const line_slot& s,
               const line_key& k) {
    if (s.length != k.length || s.head[0] != k.head[0] || s.head[1] != k.head[1]) return false;
    return k.length <= 16 ||
           std::memcmp(r.tails.get() + s.tail, st.line_buffer + 16, k.length - 16) == 0;
}

// Makes the key of the line in the buffer and finds its slot.
line_slot* find_line(const assembler_state& st, repeated_lines_state& r, line_key& k) {
    const char* text = st.line_buffer;
    const auto length = static_cast<uint32_t>(st.shortcut.line_length);
    const head_mask& mask = head_masks[length < 16 ? length : 16];
    k.length = length;
    k.head[0] = load_word(text) & mask.first;
    k.head[1] = load_word(text + 8) & mask.second;
    k.hash = text_hash(k.head[0], k.head[1], length, text + 16);
    k.made = true;
    for (std::size_t i = first_probe(r, k.hash);; i = next_probe(r, i)) {
        line_slot& s = r.slots[i];
        k.slot = i;
        if (s.state == SLOT_EMPTY) return nullptr;
        if (same_text(st, r, s, k)) return &s;
    }
}

}  // namespace

bool replay_repeated_line(assembler_state& st) {
    auto& r = RL(st);
    r.current.made = false;
    if (!st.shortcuts_enabled) return false;   // and no line is kept either
    // Only whole lines read straight from a file, outside skipped blocks; a macro named like
    // a mnemonic would have to be looked for first.
    // A line that starts with its first word holds a label more often than not, and one
    // indented by a single blank before a dot holds a directive.
    const char* text = st.line_buffer;
    if (static_cast<unsigned>(st.shortcut.line_length - 1) >= LINE_BUFFER_SIZE - 2 ||
        (text[0] != '\t' && text[0] != ' ') || text[1] == '.' ||
        (st.if_skip != 0) | st.shortcut.macro_shadows_builtin)
        return false;
    const line_slot* s = find_line(st, r, r.current);
    if (!s || (st.pass == 3 && s->state != SLOT_WITH_BYTES)) return false;
    // A stretch still waiting for its label reports the statement: the long way does that.
    if (st.open_section == SECTION_PENDING || st.open_literal == SECTION_PENDING)
        return false;
    st.listing_form = LIST_CODE;
    check_data_allowed(st, true);
    debug_instruction_line(st);
    // Before the last pass the bytes are not known yet, and only the location counts.
    emit_bytes(st, s->bytes, s->size);
    st.cursor = st.line_buffer + s->length;
    return true;
}

bool repeated_line_wanted(assembler_state& st) { return RL(st).current.made; }

void keep_repeated_line(assembler_state& st, uint32_t size) {
    auto& r = RL(st);
    line_key& current = r.current;
    if (!current.made || size > BYTES_MAX) return;
    if (r.slots[current.slot].state == SLOT_EMPTY && r.hash_bits < HASH_BITS &&
        r.slots_used >= (std::size_t{3} << r.hash_bits) / 4) {
        grow_table(r);
        current.slot = first_probe(r, current.hash);
        while (r.slots[current.slot].state != SLOT_EMPTY) current.slot = next_probe(r, current.slot);
    }
    line_slot& s = r.slots[current.slot];
    if (s.state == SLOT_EMPTY) {
        if (r.slots_used >= SLOTS_USED_MAX) return;
        if (current.length > 16) {
            const std::size_t n = current.length - 16;
            if (r.tail_fill + n > TAIL_ROOM) return;
            if (!r.tails) {
                r.tails.reset(static_cast<char*>(std::calloc(TAIL_ROOM + 8, 1)));
                if (!r.tails) throw std::bad_alloc();
            }
            std::memcpy(r.tails.get() + r.tail_fill, st.line_buffer + 16, n);
            s.tail = static_cast<uint32_t>(r.tail_fill);
            r.tail_fill += n;
        }
        ++r.slots_used;
        s.head[0] = current.head[0];
        s.head[1] = current.head[1];
        s.length = static_cast<uint16_t>(current.length);
        s.size = static_cast<uint8_t>(size);
        s.state = SLOT_SIZED;
    }
    if (st.pass == 3 && s.state == SLOT_SIZED && line_code_count(st) == static_cast<int>(size)) {
        std::memcpy(s.bytes, line_code_bytes(st), size);
        s.state = SLOT_WITH_BYTES;
    }
    current.made = false;
}

void repeated_lines_reset(assembler_state& st) {
    make_unit_part(st.repeated_lines);   // as new
}

void make_repeated_lines_part(assembler_state& st) { make_unit_part(st.repeated_lines); }
