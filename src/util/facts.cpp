// The facts of the last pass, kept for the caller in the form of the library's run_facts.
#include "facts.hpp"

#include <cstring>
#include <string>
#include <unordered_map>

#include "diagnostics.hpp"
#include "files.hpp"

struct facts_state::impl {
    explicit impl(trovix::run_facts& o) : out(o) {}
    trovix::run_facts& out;
    // The fact of each record met, and the symbol record behind it (null for other kinds).
    std::unordered_map<const void*, std::size_t> index;
    std::vector<const symbol*> records;
    std::unordered_map<std::string, std::string> absolute;   // names as opened, made absolute
    // The place of the line being read, found at the line's first fact.
    bool placed = false;
    trovix::source_place place;
    std::string note;
};

facts_state::facts_state(trovix::run_facts& out) : p(std::make_unique<impl>(out)) {}
facts_state::~facts_state() = default;

namespace {

facts_state::impl& F(assembler_state& st) { return *st.facts->p; }

const std::string& absolute(facts_state::impl& f, const std::string& name) {
    auto [at, added] = f.absolute.try_emplace(name);
    if (added) at->second = name.empty() ? name : absolute_name(name);
    return at->second;
}

const trovix::source_place& here(assembler_state& st) {
    facts_state::impl& f = F(st);
    if (f.placed) return f.place;
    trovix::diagnostic d;
    line_place(st, d);
    f.place.file = absolute(f, d.file);
    f.place.line = d.line;
    f.place.via_file = f.place.file;
    f.place.via_line = f.place.line;
    // The chain holds the invocations innermost first, then the include lines: the last
    // invocation is the line outside every expansion.
    for (const trovix::diagnostic_frame& frame : d.chain) {
        if (frame.macro.empty()) break;
        f.place.via_file = absolute(f, frame.file);
        f.place.via_line = frame.line;
    }
    f.placed = true;
    return f.place;
}

// The fact of a record, made at its first mention.
trovix::symbol_fact& fact_of(facts_state::impl& f, const void* record, trovix::symbol_fact::kind what,
                             const char* name, const symbol* sym, std::size_t* number = nullptr) {
    auto [at, added] = f.index.try_emplace(record, f.out.symbols.size());
    if (added) {
        trovix::symbol_fact& made = f.out.symbols.emplace_back();
        made.what = what;
        made.name = name;
        f.records.push_back(sym);
    }
    if (number) *number = at->second;
    return f.out.symbols[at->second];
}

bool is_symbol_kind(trovix::symbol_fact::kind what) {
    using k = trovix::symbol_fact::kind;
    return what != k::macro && what != k::define && what != k::area;
}

}  // namespace

void note_definition(assembler_state& st, const void* record, trovix::symbol_fact::kind what,
                     const char* name) {
    facts_state::impl& f = F(st);
    const symbol* sym = is_symbol_kind(what) ? static_cast<const symbol*>(record) : nullptr;
    trovix::symbol_fact& fact = fact_of(f, record, what, name, sym);
    fact.what = what;
    if (fact.defined.line == 0 && st.line_number > 0) fact.defined = here(st);
}

void note_macro(assembler_state& st, const void* record, const char* name, const text_item* formals,
                const text_item* body) {
    note_definition(st, record, trovix::symbol_fact::kind::macro, name);
    trovix::symbol_fact& fact = fact_of(F(st), record, trovix::symbol_fact::kind::macro, name, nullptr);
    fact.parameters.clear();
    fact.text.clear();
    for (const text_item* t = formals; t; t = t->next) fact.parameters.emplace_back(t->text);
    constexpr std::size_t SHOWN_LINES = 8;
    for (const text_item* t = body; t && fact.text.size() < SHOWN_LINES; t = t->next)
        fact.text.emplace_back(t->text);
}

void note_define(assembler_state& st, const void* record, const char* name, const char* text) {
    note_definition(st, record, trovix::symbol_fact::kind::define, name);
    trovix::symbol_fact& fact = fact_of(F(st), record, trovix::symbol_fact::kind::define, name, nullptr);
    fact.text.assign(1, text);
}

void note_use(assembler_state& st, const void* record, trovix::symbol_fact::kind what, const char* written,
              std::size_t length) {
    facts_state::impl& f = F(st);
    const symbol* sym = is_symbol_kind(what) ? static_cast<const symbol*>(record) : nullptr;
    std::size_t number = 0;
    // A symbol's name as its record holds it: the written one may differ in case under -c.
    fact_of(f, record, what, sym ? sym->name : std::string(written, length).c_str(), sym, &number);
    trovix::use_fact& use = f.out.uses.emplace_back();
    use.symbol = number;
    use.written.assign(written, length);
    use.at = here(st);
}

void note_include(assembler_state& st, const char* written) {
    facts_state::impl& f = F(st);
    trovix::include_fact& inc = f.out.includes.emplace_back();
    inc.at = here(st);
    inc.written = written;
    f.placed = false;   // the next line is the include file's
}

void note_include_opened(assembler_state& st, const char* path) {
    facts_state::impl& f = F(st);
    if (!f.out.includes.empty()) f.out.includes.back().path = absolute(f, path);
}

void note_symbol_use(assembler_state& st, const symbol* sym, const char* written, std::size_t length) {
    if (!sym) return;
    using k = trovix::symbol_fact::kind;
    const k what = sym->type == S_UNDEF        ? k::external
                   : (sym->flags & SYM_EQU)    ? k::constant
                   : sym->name[0] == '.'       ? k::temporary_label
                                               : k::label;
    note_use(st, sym, what, written, length);
}

void note_branch_form(assembler_state& st, bool long_form, bool other_area, int32_t distance) {
    facts_state::impl& f = F(st);
    char text[160];
    if (other_area)
        std::snprintf(text, sizeof text, "long form: the target is not in the current area");
    else if (long_form)
        std::snprintf(text, sizeof text, "long form: the target is %ld bytes away, out of the short form's reach",
                      static_cast<long>(distance));
    else
        std::snprintf(text, sizeof text, "short form: the target is %ld bytes away, within reach",
                      static_cast<long>(distance));
    f.note = text;
}

void note_line(assembler_state& st) {
    facts_state::impl& f = F(st);
    // Lines that placed something: bytes, storage, an xcall or xjmp.
    const bool placed = st.code.line_code_fill > 0 || (st.dot->value != st.listing_address && st.listing_form == LIST_CODE);
    if (placed || !f.note.empty()) {
        trovix::line_fact& line = f.out.lines.emplace_back();
        line.at = here(st);
        line.address = st.listing_address;
        if (st.dot->area) line.area = st.dot->area->name;
        line.bytes.assign(st.code.line_code, st.code.line_code + st.code.line_code_fill);
        line.note = std::move(f.note);
        f.note.clear();
    }
    f.placed = false;
}

void facts_finish(assembler_state& st, bool complete) {
    facts_state::impl& f = F(st);
    using k = trovix::symbol_fact::kind;
    for (std::size_t i = 0; i < f.records.size(); ++i) {
        const symbol* sym = f.records[i];
        if (!sym) continue;
        trovix::symbol_fact& fact = f.out.symbols[i];
        if (sym->type == S_UNDEF) {
            fact.what = k::external;
            fact.exported = true;
            continue;
        }
        if (fact.defined.line == 0 && fact.what != k::macro_label) fact.what = (sym->flags & SYM_EQU) ? k::constant : k::label;
        fact.has_value = true;
        fact.value = sym->value;
        if (sym->area) fact.area = sym->area->name;
        fact.exported = (sym->flags & SYM_GLOBAL) != 0;
    }
    f.out.complete = complete;
}
