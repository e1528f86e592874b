// Text defines: a name and the text that replaces it, once, as an expression operand or an
// unquoted include name. Found through a name map (every name operand is looked up here
// first); made in pass 0 only, never changed or removed.
#include "symbols.hpp"

#include <cstdio>
#include <cstring>

#include "../util/diagnostics.hpp"
#include "../util/facts.hpp"
#include "../util/files.hpp"
#include "../util/source.hpp"
#include "../expr/expr.hpp"
#include "../util/ascii.hpp"
#include "../util/name_map.hpp"

namespace {

struct define_entry {
    char* text;            // separately allocated copy
    char* name;            // points at the storage behind the record
};

}  // namespace

// The defines of the run.
struct defines_state {
    // Names match exactly, or ignoring case under -c (known before the first define is made).
    name_map<define_entry*> define_table;
    int define_count = 0;   // entries in define_table
    // The first characters of the names defined, folded: most names looked up begin with none
    // of them (sources define a few names), and are answered without hashing.
    uint64_t first_chars[2] = {};
};

namespace {

defines_state& D(assembler_state& st) { return run_part(st.defines); }

unsigned first_char(const char* name) {
    return static_cast<unsigned>(upper_ascii(static_cast<unsigned char>(name[0]))) & 127;
}

// Every name operand comes here: a run that has made no define has no part yet, and the
// lookup makes none.
define_entry* define_lookup(assembler_state& st, const char* name) {
    defines_state* d = st.defines.get();
    if (!d || d->define_count == 0) return nullptr;
    const unsigned c = first_char(name);
    if (!(d->first_chars[c >> 6] >> (c & 63) & 1)) return nullptr;
    define_entry** found = d->define_table.find(nullptr, name);
    return found ? *found : nullptr;
}

// A new entry without text, or none when the name is already a define.
define_entry* define_create(assembler_state& st, const char* name) {
    if (define_lookup(st, name)) return nullptr;
    std::size_t len = strnlen(name, NAME_MAX_LEN);
    auto* d = static_cast<define_entry*>(alloc_or_die(st, sizeof(define_entry) + len + 1));
    d->name = reinterpret_cast<char*>(d + 1);
    std::memcpy(d->name, name, len);
    d->name[len] = '\0';
    auto& defs = D(st);
    if (defs.define_count == 0) defs.define_table.set_fold(st.case_fold);
    defs.define_table.insert(nullptr, d->name, d);
    const unsigned c = first_char(d->name);
    defs.first_chars[c >> 6] |= uint64_t{1} << (c & 63);
    ++defs.define_count;
    return d;
}

}  // namespace

void define_statement(assembler_state& st) {
    char name[NAME_MAX_LEN + 1];
    read_identifier(st, name, -1);
    const char* text = read_word(st, true);   // the rest of the line after the word is ignored
    if (facts_wanted(st) && st.line_number > 0)
        if (const define_entry* d = define_lookup(st, name)) note_define(st, d, d->name, d->text);
    if (st.pass != 0) return;
    // The refusals happen in pass 0, whose fatal errors print nothing, so a source line gets a
    // warning of its own; for a -D option (line 0) the driver reports the refusal itself.
    bool from_source = st.line_number > 0;
    if (builtin_reserved(st, name)) {
        if (from_source)
            warning_at(st, st.file_name, st.line_number, "\n",
                       "cannot redefine builtin symbol %s", name);
        asm_fatal(st, "cannot redefine builtin symbol %s", name);
    }
    define_entry* d = define_create(st, name);
    if (!d) {
        if (from_source)
            warning_at(st, st.file_name, st.line_number, "\n",
                       "cannot redefine definition %s", name);
        asm_fatal(st, "cannot redefine definition %s", name);
    }
    std::size_t len = std::strlen(text);
    d->text = static_cast<char*>(alloc_or_die(st, len + 1));
    std::memcpy(d->text, text, len + 1);
}

bool define_expand(assembler_state& st, char* buffer, std::size_t size) {
    define_entry* d = define_lookup(st, buffer);
    if (!d) return false;
    if (facts_wanted(st)) note_use(st, d, trovix::symbol_fact::kind::define, buffer, std::strlen(buffer));
    std::size_t len = std::strlen(d->text);
    if (len + 1 > size) {
        asm_error(st, "internal error - define expansion too large for buffer");
        return true;
    }
    std::memcpy(buffer, d->text, len + 1);
    return true;
}

bool any_defines(assembler_state& st) {
    const defines_state* d = st.defines.get();
    return d && d->define_count != 0;
}

bool define_exists(assembler_state& st, const char* name) { return define_lookup(st, name) != nullptr; }

void defines_reset(assembler_state& st) {
    auto& d = D(st);
    d.define_table.clear();
    d.define_count = 0;
    d.first_chars[0] = d.first_chars[1] = 0;
}

void make_defines_part(assembler_state& st) { make_unit_part(st.defines); }
