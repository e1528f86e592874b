// A hash map from a name, within an owner (any record the name belongs to, or none), to a
// value: the one lookup structure of the name tables that are not the symbol table. Names are
// compared over their first 128 characters, exactly or ignoring ASCII letter case as the map
// was made; the key's characters are copied into the map's own blocks. Entries are added or
// updated, never removed, until the map is cleared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "ascii.hpp"

template <typename V>
class name_map {
public:
    static constexpr std::size_t NAME_LIMIT = 128;

    explicit name_map(bool fold = false) : fold_(fold) {}

    // Whether letter case is ignored; only to be changed while the map is empty.
    void set_fold(bool fold) { fold_ = fold; }
    bool fold() const { return fold_; }
    std::size_t size() const { return used_; }

    V* find(const void* owner, const char* name) {
        if (used_ == 0) return nullptr;
        std::size_t len;
        const uint64_t h = hash(owner, name, &len);
        for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
            slot& s = slots_[i];
            if (!s.key) return nullptr;
            if (s.hash == h && s.owner == owner && s.len == len && equal(s.key, name, len))
                return &s.value;
        }
    }

    // The value of the name, made from `value` if the name is new.
    V& insert(const void* owner, const char* name, const V& value) {
        if ((used_ + 1) * 4 > slots_.size() * 3) grow();
        std::size_t len;
        const uint64_t h = hash(owner, name, &len);
        for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
            slot& s = slots_[i];
            if (!s.key) {
                s = slot{h, owner, copy(name, len), static_cast<uint32_t>(len), value};
                ++used_;
                return s.value;
            }
            if (s.hash == h && s.owner == owner && s.len == len && equal(s.key, name, len))
                return s.value;
        }
    }

    void clear() {
        slots_.clear();
        blocks_.clear();
        used_ = 0;
        mask_ = 0;
        fill_ = BLOCK;
    }

private:
    struct slot {
        uint64_t hash;
        const void* owner;
        const char* key;       // null: an empty slot
        uint32_t len;
        V value;
    };
    static constexpr std::size_t BLOCK = 16384;

    // The hash of the name's first 128 characters, and their number.
    uint64_t hash(const void* owner, const char* name, std::size_t* len) const {
        uint64_t h = 14695981039346656037ull ^ reinterpret_cast<uintptr_t>(owner);
        std::size_t i = 0;
        for (; i < NAME_LIMIT && name[i]; ++i) {
            const unsigned char c = static_cast<unsigned char>(name[i]);
            h = (h ^ (fold_ ? static_cast<unsigned char>(upper_ascii(c)) : c)) * 1099511628211ull;
        }
        *len = i;
        return h ^ (h >> 29);
    }

    bool equal(const char* key, const char* name, std::size_t len) const {
        if (!fold_) return std::memcmp(key, name, len) == 0;
        for (std::size_t i = 0; i < len; ++i)
            if (upper_ascii(static_cast<unsigned char>(key[i])) !=
                upper_ascii(static_cast<unsigned char>(name[i])))
                return false;
        return true;
    }

    const char* copy(const char* name, std::size_t len) {
        if (fill_ + len + 1 > BLOCK) {
            blocks_.emplace_back(new char[BLOCK]);
            fill_ = 0;
        }
        char* at = blocks_.back().get() + fill_;
        std::memcpy(at, name, len);
        at[len] = 0;
        fill_ += len + 1;
        return at;
    }

    void grow() {
        std::vector<slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 64 : old.size() * 2, slot{});
        mask_ = slots_.size() - 1;
        for (const slot& s : old) {
            if (!s.key) continue;
            std::size_t i = s.hash & mask_;
            while (slots_[i].key) i = (i + 1) & mask_;
            slots_[i] = s;
        }
    }

    bool fold_;
    std::vector<slot> slots_;
    std::size_t used_ = 0;
    std::size_t mask_ = 0;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t fill_ = BLOCK;
};

// What a long list gave for a name the last time it was searched: the list's head then, and
// the record found (null: none).
struct list_hit {
    const void* head;
    void* found;
};

// The first record of a list whose name matches, where the list only ever grows at its head
// (newest first) and a record's name never changes. A short list is walked; for a long one the
// hits map remembers what the search of each name found and the head it started from, so that
// a later search walks only the records put in front since. `matches` must give the same answer
// for all the names the map holds as one (exactly, or ignoring case as the map does).
template <typename Rec, typename Next, typename Matches>
Rec* find_in_list(name_map<list_hit>& hits, const void* owner, Rec* head, const char* name,
                  Next next, Matches matches) {
    constexpr int SHORT = 4;
    int walked = 0;
    Rec* r = head;
    for (; r && walked < SHORT; r = next(r), ++walked)
        if (matches(r)) return r;
    if (!r) return nullptr;
    if (list_hit* hit = hits.find(owner, name)) {
        for (r = head; r != hit->head; r = next(r))
            if (matches(r)) break;
        if (r != hit->head) hit->found = r;
        hit->head = head;
        return static_cast<Rec*>(hit->found);
    }
    for (; r; r = next(r))
        if (matches(r)) break;
    hits.insert(owner, name, list_hit{head, r});
    return r;
}
