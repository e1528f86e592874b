// The facts of the last pass, kept for the caller in the form of the library's run_facts.
#include "facts.hpp"

#include <cstring>
#include <string>
#include <unordered_map>

#include "diagnostics.hpp"
#include "files.hpp"

// Collects, while the lines of the last pass are read, what was defined, used, included and
// placed, and appends it to the caller's run_facts, which must outlive this object. The note
// functions turn records, file names and area names into indexes through the maps here, so later
// facts refer to earlier ones by number. Place and branch form are held for the current line until
// note_line takes them and clears the way for the next. After the last line facts_finish fills in
// the values from the symbol records.
struct facts_state::impl {
    explicit impl(trovix::run_facts& o) : out(o) {}
    trovix::run_facts& out;
    // The fact of each record met, and the symbol record behind it (null for other kinds).
    std::unordered_map<const void*, std::size_t> index;
    std::vector<const symbol*> records;
    // Names as opened, and area names, by their index in the facts.
    std::unordered_map<std::string, uint32_t> files;
    std::unordered_map<std::string, uint32_t> areas;
    // The place of the line being read, found at the line's first fact.
    bool placed = false;
    trovix::source_place place;
    trovix::line_fact::branch form = trovix::line_fact::branch::none;
    int32_t distance = 0;
    // SIZE_MAX means that no macro definition is waiting for its last line; 0 is a valid index.
    std::size_t last_macro = SIZE_MAX;
    std::size_t open_stretch[2] = {SIZE_MAX, SIZE_MAX};   // section, literal
};

facts_state::facts_state(trovix::run_facts& out) : p(std::make_unique<impl>(out)) {}
facts_state::~facts_state() = default;

namespace {

// Dereferences st.facts without a test, so the note functions may run only while it is set.
facts_state::impl& F(assembler_state& st) { return *st.facts->p; }

// The key is the name as opened but the list gets the absolute name, so "a.inc" and "./a.inc" take
// two numbers. An empty name gives 0 and is not recorded.
uint32_t file_number(facts_state::impl& f, const std::string& name) {
    if (name.empty()) return 0;
    auto [at, added] = f.files.try_emplace(name, 0);
    if (added) {
        at->second = static_cast<uint32_t>(f.out.files.size());
        f.out.files.push_back(absolute_name(name));
    }
    return at->second;
}

uint32_t area_number(facts_state::impl& f, const area_record* area) {
    if (!area) return 0;
    auto [at, added] = f.areas.try_emplace(area->name, 0);
    if (added) {
        at->second = static_cast<uint32_t>(f.out.areas.size());
        f.out.areas.emplace_back(area->name);
    }
    return at->second;
}

const trovix::source_place& here(assembler_state& st) {
    facts_state::impl& f = F(st);
    if (f.placed) return f.place;
    trovix::diagnostic d;
    line_place(st, d);
    f.place.file = file_number(f, d.file);
    f.place.line = d.line;
    f.place.via_file = f.place.file;
    f.place.via_line = f.place.line;
    // The chain holds the invocations innermost first, then the include lines: the last
    // invocation is the line outside every expansion.
    for (const trovix::diagnostic_frame& frame : d.chain) {
        if (frame.macro.empty()) break;
        f.place.via_file = file_number(f, frame.file);
        f.place.via_line = frame.line;
    }
    f.placed = true;
    return f.place;
}

// The fact of a record, made at its first mention.
std::size_t fact_of(facts_state::impl& f, const void* record, trovix::symbol_fact::kind what, const char* name,
                    const symbol* sym) {
    auto [at, added] = f.index.try_emplace(record, f.out.symbols.size());
    if (added) {
        trovix::symbol_fact& made = f.out.symbols.emplace_back();
        made.what = what;
        made.name = name;
        // Pushed in step with out.symbols, also when null, so that records[i] belongs to
        // symbols[i]; facts_finish relies on it.
        f.records.push_back(sym);
    }
    return at->second;
}

bool is_symbol_kind(trovix::symbol_fact::kind what) {
    using k = trovix::symbol_fact::kind;
    return what != k::macro && what != k::define && what != k::area;
}

// A definition noted; false when the record had one already (a second definition of a macro
// or a define is refused, and the first stands).
bool define_at_line(assembler_state& st, std::size_t number, trovix::symbol_fact::kind what) {
    trovix::symbol_fact& fact = F(st).out.symbols[number];
    // Set before the test below, so a definition replaces the kind an earlier use gave the fact.
    fact.what = what;
    if (fact.defined.line != 0 || st.line_number <= 0) return false;
    fact.defined = here(st);
    return true;
}

}  // namespace

void note_definition(assembler_state& st, const void* record, trovix::symbol_fact::kind what,
                     const char* name) {
    facts_state::impl& f = F(st);
    // The cast requires that record really is a symbol for these kinds; the other kinds keep null
    // and facts_finish skips them.
    const symbol* sym = is_symbol_kind(what) ? static_cast<const symbol*>(record) : nullptr;
    define_at_line(st, fact_of(f, record, what, name, sym), what);
}

void note_macro(assembler_state& st, const void* record, const char* name, const text_item* formals,
                const text_item* body) {
    facts_state::impl& f = F(st);
    const std::size_t number = fact_of(f, record, trovix::symbol_fact::kind::macro, name, nullptr);
    // A refused definition leaves before last_macro is set, so the note_macro_end that follows
    // does not move the last line of the first one.
    if (!define_at_line(st, number, trovix::symbol_fact::kind::macro)) return;
    f.last_macro = number;
    trovix::symbol_fact& fact = f.out.symbols[number];
    for (const text_item* t = formals; t; t = t->next) fact.parameters.emplace_back(t->text);
    constexpr std::size_t SHOWN_LINES = 8;
    for (const text_item* t = body; t && fact.text.size() < SHOWN_LINES; t = t->next)
        fact.text.emplace_back(t->text);
}

void note_macro_end(assembler_state& st) {
    facts_state::impl& f = F(st);
    if (f.last_macro == SIZE_MAX) return;
    f.out.symbols[f.last_macro].last_line = st.line_number;
    f.last_macro = SIZE_MAX;
}

void note_define(assembler_state& st, const void* record, const char* name, const char* text) {
    facts_state::impl& f = F(st);
    const std::size_t number = fact_of(f, record, trovix::symbol_fact::kind::define, name, nullptr);
    if (define_at_line(st, number, trovix::symbol_fact::kind::define)) f.out.symbols[number].text.assign(1, text);
}

void note_use(assembler_state& st, const void* record, trovix::symbol_fact::kind what, const char* written,
              std::size_t length) {
    facts_state::impl& f = F(st);
    const symbol* sym = is_symbol_kind(what) ? static_cast<const symbol*>(record) : nullptr;
    // A symbol's name as its record holds it: the written one may differ in case under -c.
    const std::size_t number = fact_of(f, record, what, sym ? sym->name : std::string(written, length).c_str(), sym);
    // The use keeps the number, not a reference, because out.symbols may move as it grows.
    trovix::use_fact& use = f.out.uses.emplace_back();
    use.symbol = number;
    use.written.assign(written, length);
    use.at = here(st);
}

void note_symbol_use(assembler_state& st, const symbol* sym, const char* written, std::size_t length) {
    if (!sym) return;
    using k = trovix::symbol_fact::kind;
    // The order decides: an undefined symbol is external whatever its name, and a constant whose
    // name starts with '.' stays a constant. The kind matters only if this is the symbol's first
    // mention.
    const k what = sym->type == S_UNDEF        ? k::external
                   : (sym->flags & SYM_EQU)    ? k::constant
                   : sym->name[0] == '.'       ? k::temporary_label
                                               : k::label;
    note_use(st, sym, what, written, length);
}

void note_include(assembler_state& st, const char* written) {
    facts_state::impl& f = F(st);
    trovix::include_fact& inc = f.out.includes.emplace_back();
    inc.at = here(st);
    inc.written = written;
}

void note_include_opened(assembler_state& st, const char* path) {
    facts_state::impl& f = F(st);
    // Belongs to the latest note_include, so it must come before the next one is noted.
    if (!f.out.includes.empty()) f.out.includes.back().path = file_number(f, path);
}

void note_branch_form(assembler_state& st, bool long_form, bool other_area, int32_t distance) {
    facts_state::impl& f = F(st);
    using b = trovix::line_fact::branch;
    // Another area wins over the long form. The form waits here until note_line stores it with the
    // line's address and bytes.
    f.form = other_area ? b::other_area : long_form ? b::far : b::near;
    f.distance = distance;
}

void note_stretch_opened(assembler_state& st, bool literal) {
    facts_state::impl& f = F(st);
    // One section and one literal stretch can be open side by side, at indexes 0 and 1.
    f.open_stretch[literal] = f.out.stretches.size();
    trovix::stretch_fact& s = f.out.stretches.emplace_back();
    s.literal = literal;
    s.begins = here(st);
}

void note_stretch_named(assembler_state& st, bool literal, const char* name) {
    facts_state::impl& f = F(st);
    if (f.open_stretch[literal] != SIZE_MAX) f.out.stretches[f.open_stretch[literal]].name = name;
}

void note_stretch_ended(assembler_state& st, bool literal) {
    facts_state::impl& f = F(st);
    const std::size_t open = f.open_stretch[literal];
    if (open == SIZE_MAX) return;
    trovix::stretch_fact& s = f.out.stretches[open];
    // A line number means something only within the file where the stretch began; ended in another
    // file, the stretch is closed without an end line.
    if (here(st).file == s.begins.file) s.ends = here(st).line;
    f.open_stretch[literal] = SIZE_MAX;
}

void note_line(assembler_state& st) {
    facts_state::impl& f = F(st);
    // Lines that placed something: bytes, storage, an xcall or xjmp.
    const int count = st.code.line_code_fill;
    // Storage shows as a moved location without bytes: from 0x100 to 0x110 with no code gives a
    // line fact with byte_count 0.
    const bool storage = st.listing_form == LIST_CODE && st.dot->value != st.listing_address;
    if (count > 0 || storage || f.form != trovix::line_fact::branch::none) {
        trovix::line_fact& line = f.out.lines.emplace_back();
        line.at = here(st);
        line.address = st.listing_address;
        line.area = area_number(f, st.dot->area);
        // Taken before the insert: with 10 bytes held and 3 new ones, bytes_at is 10 and the list
        // grows to 13.
        line.bytes_at = static_cast<uint32_t>(f.out.bytes.size());
        line.byte_count = static_cast<uint16_t>(count);
        f.out.bytes.insert(f.out.bytes.end(), st.code.line_code, st.code.line_code + count);
        line.form = f.form;
        line.distance = f.distance;
        f.form = trovix::line_fact::branch::none;
    }
    // Cleared also for lines that placed nothing, or the next line would inherit this one's place.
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
        // Only a symbol whose definition was never placed gets its kind here; the others keep what
        // their definition said.
        if (fact.defined.line == 0) fact.what = (sym->flags & SYM_EQU) ? k::constant : k::label;
        fact.has_value = true;
        fact.value = sym->value;
        if (sym->area) fact.area = sym->area->name;
        fact.exported = (sym->flags & SYM_GLOBAL) != 0;
    }
    // Kept as long as the caller keeps them: no room for facts that will not come.
    f.out.symbols.shrink_to_fit();
    f.out.uses.shrink_to_fit();
    f.out.lines.shrink_to_fit();
    f.out.bytes.shrink_to_fit();
    f.out.complete = complete;
}
