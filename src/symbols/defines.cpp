// Text defines: a name and the text that replaces it, once, as an expression operand or an
// unquoted include name. Found through a name map (every name operand is looked up here
// first); made in pass 0 only, never changed or removed.
#include "symbols.hpp"

#include <cstdio>
#include <cstring>

#include "../driver/driver.hpp"
#include "../expr/expr.hpp"
#include "../util/ascii.hpp"
#include "../util/name_map.hpp"

namespace {

struct define_entry {
    char* text;            // separately allocated copy
    char* name;            // points at the storage behind the record
};

// Names match exactly, or ignoring case under -c (known before the first define is made).
name_map<define_entry*> define_table;
int define_count;   // entries in define_table
// The first characters of the names defined, folded: most names looked up begin with none of
// them (sources define a few names), and are answered without hashing.
uint64_t first_chars[2];

unsigned first_char(const char* name) {
    return static_cast<unsigned>(upper_ascii(static_cast<unsigned char>(name[0]))) & 127;
}

define_entry* define_lookup(const char* name) {
    if (define_count == 0) return nullptr;
    const unsigned c = first_char(name);
    if (!(first_chars[c >> 6] >> (c & 63) & 1)) return nullptr;
    define_entry** found = define_table.find(nullptr, name);
    return found ? *found : nullptr;
}

// A new entry without text, or none when the name is already a define.
define_entry* define_create(const char* name) {
    if (define_lookup(name)) return nullptr;
    std::size_t len = strnlen(name, NAME_MAX_LEN);
    auto* d = static_cast<define_entry*>(alloc_or_die(sizeof(define_entry) + len + 1));
    d->name = reinterpret_cast<char*>(d + 1);
    std::memcpy(d->name, name, len);
    d->name[len] = '\0';
    if (define_count == 0) define_table.set_fold(asm_state.case_fold);
    define_table.insert(nullptr, d->name, d);
    const unsigned c = first_char(d->name);
    first_chars[c >> 6] |= uint64_t{1} << (c & 63);
    ++define_count;
    return d;
}

}  // namespace

void define_statement() {
    char name[NAME_MAX_LEN + 1];
    read_identifier(name, -1);
    const char* text = read_word(true);   // the rest of the line after the word is ignored
    if (asm_state.pass != 0) return;
    // The refusals happen in pass 0, whose fatal errors print nothing, so a source line gets a
    // warning of its own; for a -D option (line 0) the driver reports the refusal itself.
    bool from_source = asm_state.line_number > 0;
    if (builtin_reserved(name)) {
        if (from_source)
            warning_at(asm_state.file_name, asm_state.line_number, "\n",
                       "cannot redefine builtin symbol %s", name);
        asm_fatal("cannot redefine builtin symbol %s", name);
    }
    define_entry* d = define_create(name);
    if (!d) {
        if (from_source)
            warning_at(asm_state.file_name, asm_state.line_number, "\n",
                       "cannot redefine definition %s", name);
        asm_fatal("cannot redefine definition %s", name);
    }
    std::size_t len = std::strlen(text);
    d->text = static_cast<char*>(alloc_or_die(len + 1));
    std::memcpy(d->text, text, len + 1);
}

bool define_expand(char* buffer, std::size_t size) {
    define_entry* d = define_lookup(buffer);
    if (!d) return false;
    std::size_t len = std::strlen(d->text);
    if (len + 1 > size) {
        asm_error("internal error - define expansion too large for buffer");
        return true;
    }
    std::memcpy(buffer, d->text, len + 1);
    return true;
}

bool any_defines() { return define_count != 0; }

bool define_exists(const char* name) { return define_lookup(name) != nullptr; }

void defines_reset() {
    define_table.clear();
    define_count = 0;
    first_chars[0] = first_chars[1] = 0;
}
