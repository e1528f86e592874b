// Text defines: a name and the text that replaces it, once, as an expression operand or an
// unquoted include name. 128 chains with insertion at the head; made in pass 0 only, never
// changed or removed.
#include "symbols.hpp"

#include <cstdio>
#include <cstring>

#include "../driver/driver.hpp"
#include "../expr/expr.hpp"
#include "../util/ascii.hpp"

namespace {

constexpr unsigned DEFINE_CHAINS = 128;
constexpr unsigned DEFINE_MASK = DEFINE_CHAINS - 1;

struct define_entry {
    define_entry* next;
    char* text;            // separately allocated copy
    char* name;            // points at the storage behind the record
};

define_entry* define_table[DEFINE_CHAINS];
int define_count;   // entries in define_table: every name operand is looked up here first

bool define_names_equal(const char* a, const char* b) {
    if (!asm_state.case_fold) return std::strncmp(a, b, NAME_MAX_LEN) == 0;
    return same_ignoring_case(a, b, NAME_MAX_LEN);
}

define_entry* define_lookup(const char* name) {
    if (define_count == 0) return nullptr;
    for (define_entry* d = define_table[name_hash(name, DEFINE_MASK)]; d; d = d->next)
        if (define_names_equal(name, d->name)) return d;
    return nullptr;
}

// A new entry without text, or none when the name is already a define.
define_entry* define_create(const char* name) {
    if (define_lookup(name)) return nullptr;
    std::size_t len = strnlen(name, NAME_MAX_LEN);
    auto* d = static_cast<define_entry*>(alloc_or_die(sizeof(define_entry) + len + 1));
    d->name = reinterpret_cast<char*>(d + 1);
    std::memcpy(d->name, name, len);
    d->name[len] = '\0';
    unsigned chain = name_hash(d->name, DEFINE_MASK);
    d->next = define_table[chain];
    define_table[chain] = d;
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
    for (define_entry*& head : define_table) head = nullptr;
    define_count = 0;
}
