// The layout list: what the runs after pass 0 need of the source. A run of pass 1 (or pass 2)
// does to the state nothing but move the location, set labels and constants, read names, enter
// areas and choose the forms of xcall and xjmp. Pass 0 writes that down event by event while
// every statement it meets is one whose effect the record can hold; the record then becomes a
// list of steps, and the runs of pass 1 until the forms settle, and pass 2, are walks over it
// (see "the layout list" below) instead of readings of the source.
#include "passes.hpp"
#include "../statements/statements.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "../util/diagnostics.hpp"
#include "../util/files.hpp"
#include "../util/source.hpp"
#include "../expr/expr.hpp"
#include "../output/output.hpp"
#include "../symbols/symbols.hpp"
#include "../target/target.hpp"

namespace {

enum : uint8_t {
    EV_END, EV_ADVANCE, EV_READ, EV_VALUE, EV_LABEL, EV_EQU, EV_AREA, EV_XBRANCH,
    EV_ALIGN, EV_INCLUDE, EV_INCLUDE_END, EV_AREA_IN_INCLUDE, EV_IMPLICIT_LINE, EV_SEGMENT,
    EV_FILE_NAME, EV_SCOPE_OPEN, EV_SCOPE_CLOSE, EV_DEBUG, EV_DEBUG_FILE
};
// The expansions that closed just before an event are counted in the top bits of its kind:
// most lines after an expansion carry its close without an event of their own.
constexpr uint8_t KIND_BITS = 0x1F;
constexpr int CLOSES_SHIFT = 5;
constexpr unsigned CLOSES_MAX = 7;
static_assert(EV_DEBUG_FILE <= KIND_BITS);
enum : uint8_t { EVENT_TEMPORARY = 1, ALIGN_ODD = 1, READ_FOUND = 1, EVENT_IN_EXPANSION = 2 };

// One event, after the location moved by `advance` bytes since the one before it. The record
// is written once, by pass 0, and read once, when the list is made of it.
struct run_event {
    uint8_t kind;           // and the expansions closed before it (CLOSES_SHIFT)
    uint8_t flags;          // EVENT_TEMPORARY and EVENT_IN_EXPANSION, ALIGN_ODD, READ_FOUND;
                            // the mode of a value; an xbranch's class
    uint16_t advance;
    uint32_t arg;           // value (value, equ), opcodes (xbranch), bytes (advance)
    union {
        const char* name;   // read: the name as read; segment, file name: the name
        symbol* sym;        // label, equ; a read of a name pass 0 found
        area_record* area;  // area
        macro_def* macro;   // scope open: the macro expanded
        uint32_t slot;      // a step of the layout list: its symbol's place, or an area's index
    };
};
static_assert(sizeof(run_event) == 16);

// The events and the names go into blocks of 64 KB that never move, so the record grows
// without copying and a name can be pointed at (the list points at the segment and file names).
constexpr std::size_t BLOCK_EVENTS = 4096;
constexpr std::size_t BLOCK_CHARS = 1 << 16;
static_assert(BLOCK_CHARS > NAME_MAX_LEN);
// Beyond this many events (256 MB), or four for every line of the source read so far if that
// is more, the runs read the source again: a long source has its list whatever its length,
// while a few lines that expand without end cannot fill the memory with their record.
constexpr std::size_t EVENTS_MAX = std::size_t{1} << 24;
constexpr std::size_t EVENTS_PER_SOURCE_LINE = 4;

struct event_block { run_event events[BLOCK_EVENTS]; };
struct name_block { char chars[BLOCK_CHARS]; };

}  // namespace

// The record of the run's pass 0.
struct layout_record_state {
    std::vector<std::unique_ptr<event_block>> event_blocks;
    std::size_t event_count = 0;
    std::vector<std::unique_ptr<name_block>> name_blocks;
    std::size_t name_fill = BLOCK_CHARS;   // of the last name block
    bool ready = false;                    // the record of the last pass 0 is whole
    unsigned pending_closes = 0;           // expansions closed since the last event
    // Where the reading of the source ended, which the messages after the run name.
    int end_line_number = 0;
    const char* end_file_name = "";
    int end_if_depth = 0;
    int end_if_skip = 0;
    uint32_t recorded_location = 0;
    uint32_t messages_at_begin = 0;   // messages printed before pass 0
    std::vector<std::size_t> counts;  // while a line's effects are taken
    const char* debug_file = nullptr; // the file of the last debug directive kept
    const area_record* recorded_area = nullptr;
};

namespace {

layout_record_state& RR(assembler_state& st) { return run_part(st.layout_record); }

bool record_full(const assembler_state& st, const layout_record_state& r) {
    return r.event_count >= EVENTS_MAX &&
           r.event_count >= EVENTS_PER_SOURCE_LINE * static_cast<std::size_t>(st.source_lines);
}

void drop(assembler_state& st) {
    st.effects.wanted = false;
    auto& r = RR(st);
    r.ready = false;
    r.event_blocks.clear();
    r.event_blocks.shrink_to_fit();
    r.event_count = 0;
    r.name_blocks.clear();
    r.name_blocks.shrink_to_fit();
    r.name_fill = BLOCK_CHARS;
    r.pending_closes = 0;
    r.debug_file = nullptr;
}

void append_one(layout_record_state& r, const run_event& e) {
    const std::size_t at = r.event_count % BLOCK_EVENTS;
    // Every event is written before it is read: a new block needs no zeroing.
    if (at == 0) r.event_blocks.push_back(std::unique_ptr<event_block>(new event_block));
    r.event_blocks.back()->events[at] = e;
    ++r.event_count;
}

void append(layout_record_state& r, run_event e) {
    // The expansions closed since the last event close before this one.
    for (; r.pending_closes > CLOSES_MAX; --r.pending_closes) {
        run_event close{};
        close.kind = EV_SCOPE_CLOSE;
        append_one(r, close);
    }
    e.kind = static_cast<uint8_t>(e.kind | r.pending_closes << CLOSES_SHIFT);
    r.pending_closes = 0;
    append_one(r, e);
}

run_event& event_at(layout_record_state& r, std::size_t i) {
    return r.event_blocks[i / BLOCK_EVENTS]->events[i % BLOCK_EVENTS];
}

const run_event& last_event(layout_record_state& r) { return event_at(r, r.event_count - 1); }

run_event event(uint8_t kind, uint8_t flags = 0, uint32_t arg = 0) {
    run_event e{};
    e.kind = kind;
    e.flags = flags;
    e.arg = arg;
    return e;
}

// An event of a symbol (label, equ, export) or of an area.
run_event symbol_event(uint8_t kind, symbol* sym, uint8_t flags = 0, uint32_t arg = 0) {
    run_event e = event(kind, flags, arg);
    e.sym = sym;
    return e;
}

// Where an effect stood when it was handed back.
struct effect_place {
    const area_record* area;
    uint32_t location;
    bool in_expansion;
};

void push(assembler_state& st, const effect_place& at, run_event e) {
    auto& r = RR(st);
    // The location only moves forward by what the statements put out, inside the area the
    // record entered last; anything else is not a run the record can repeat.
    if (at.area != r.recorded_area || at.location < r.recorded_location || record_full(st, r))
        return drop(st);
    uint32_t moved = at.location - r.recorded_location;
    if (moved > 0xFFFF) {
        append(r, event(EV_ADVANCE, 0, moved));
        moved = 0;
    }
    e.advance = static_cast<uint16_t>(moved);
    append(r, e);
    r.recorded_location = at.location;
}

bool record_allows(int code) {
    switch (code) {
    case DIR_BYTE: case DIR_WORD: case DIR_DWL: case DIR_LONG: case DIR_ASCII: case DIR_ASCIZ:
    case DIR_DSU: case DIR_DF:
    case DIR_AREA: case DIR_TEXT: case DIR_DATA: case DIR_EXPORT:
    case DIR_MODULE: case DIR_LINE: case DIR_CPU: case DIR_ATTRIBUTE:
    case DIR_BLK:      // with a count that names nothing
    case DIR_EVEN: case DIR_ODD:
    case DIR_INCLUDE:  // its lines are recorded as they come, its effect on the include state too
    case DIR_MACRO:    // a definition: its body is read past in every pass
    case DIR_IF:       // with a condition that comes out the same in every run
    case DIR_ELSE: case DIR_ENDIF:
    case DIR_IFDEF: case DIR_IFNDEF:   // decided in pass 0 for every run
    case DIR_ERROR: case DIR_WARNING:  // a message of the last pass, nothing else
    case DIR_DBFILE: case DIR_DBLINE: case DIR_DBFUNC: case DIR_DBSYM: case DIR_DBSTACK:
    case DIR_DBSTRUCT: case DIR_DBUNION: case DIR_DBFIELD: case DIR_DBEND:
        return true;
    default:
        return code >= IC_ALU && code <= IC_TST;
    }
}

// A copy of a name in the name blocks, cut to what a block holds.
const char* keep_text(layout_record_state& r, const char* text, std::size_t length) {
    if (length > BLOCK_CHARS - 1) length = BLOCK_CHARS - 1;
    if (r.name_fill + length + 1 > BLOCK_CHARS) {
        r.name_blocks.push_back(std::unique_ptr<name_block>(new name_block));
        r.name_fill = 0;
    }
    char* kept = r.name_blocks.back()->chars + r.name_fill;
    std::memcpy(kept, text, length);
    kept[length] = '\0';
    r.name_fill += length + 1;
    return kept;
}

const char* effect_text(const assembler_state& st, uint32_t at) { return st.effects.texts.get() + at; }

const char* kept_effect_text(assembler_state& st, layout_record_state& r, uint32_t at) {
    const char* text = effect_text(st, at);
    return keep_text(r, text, std::strlen(text));
}

// A condition comes out the same in every run when it names only constants the run set before
// it (an equ whose value named nothing, recorded as such) and is absolute: then the lines it
// skips are skipped in every run and the record holds only those it takes. Anything else (a
// label, a name set later or never, a name in an expansion) may come out differently in a
// later run: the runs read the source.
bool condition_holds(layout_record_state& r, const statement_effect& e, const effect_place& at,
                     std::size_t since) {
    const expr_value& value = e.value;
    if (value.e_flags != 0 || value.e_base || value.reloc_type != 0 || at.in_expansion) return false;
    for (std::size_t i = since; i < r.event_count; ++i) {
        const run_event& read = event_at(r, i);
        // A name pass 0 had not found when it was read is set later, or never.
        const symbol* sym =
            (read.kind & KIND_BITS) == EV_READ && (read.flags & READ_FOUND) ? read.sym : nullptr;
        // In pass 0 an equ flag says an equ line (or an option) set the name before this line.
        // A name also defined as a label (defined twice) is moved by that label in the later
        // runs: its value here is no constant of the run.
        if (!sym || sym->type == S_UNDEF || sym->area || !(sym->flags & SYM_EQU) ||
            (sym->flags & SYM_MULTIDEF))
            return false;
    }
    return true;
}

// What the line's effect i adds to the record; the operands the list looks at begin with the
// line's effect first_looked_at.
void take_effect(assembler_state& st, layout_record_state& r, const statement_effect& e, std::size_t i,
                 std::size_t first_looked_at) {
    const effect_place at{e.area, e.location, (e.flags & EFFECT_IN_EXPANSION) != 0};
    // For an effect that says what came since its mark: the count of events then.
    auto since = [&] { return r.counts[e.mark < i ? e.mark : i]; };
    switch (e.kind) {
    case effect_kind::statement:   // only codes the list does not hold are handed back
        drop(st);
        break;
    case effect_kind::name_read: {
        // Which temporary label a name in an expansion finds depends on the labels met in the
        // expansions around it, which the list does not follow.
        if ((e.flags & EFFECT_TEMPORARY) && at.in_expansion) return drop(st);
        // A symbol found for an operand the list does not look at (no condition, constant,
        // count or xcall/xjmp target takes it) tells the list nothing.
        if (e.subject && i < first_looked_at) break;
        // A symbol pass 0 found outside an expansion is the one every later run finds: records
        // are only ever made. A name is looked for again, as the first run of pass 1 finds it.
        run_event read = event(EV_READ, e.subject ? READ_FOUND : 0);
        if (e.subject) {
            read.sym = static_cast<symbol*>(const_cast<void*>(e.subject));
        } else {
            const char* name = effect_text(st, e.text);
            read.name = keep_text(r, name, strnlen(name, NAME_MAX_LEN));   // as read_identifier cuts it
        }
        push(st, at, read);
        break;
    }
    case effect_kind::label: {
        const bool temporary = (e.flags & EFFECT_TEMPORARY) != 0;
        if (temporary && at.in_expansion) return drop(st);   // as for reading one
        push(st, at, symbol_event(EV_LABEL, static_cast<symbol*>(const_cast<void*>(e.subject)),
                                  static_cast<uint8_t>((temporary ? EVENT_TEMPORARY : 0) |
                                                       (at.in_expansion ? EVENT_IN_EXPANSION : 0))));
        break;
    }
    case effect_kind::expansion_opened: {
        run_event open = event(EV_SCOPE_OPEN);
        open.macro = static_cast<macro_def*>(const_cast<void*>(e.subject));
        push(st, at, open);
        break;
    }
    case effect_kind::expansion_closed:
        ++r.pending_closes;
        break;
    case effect_kind::condition:
        if (!condition_holds(r, e, at, since())) drop(st);
        break;
    case effect_kind::constant:
        // Only a value that names nothing is the same in every run.
        if (r.event_count != since()) return drop(st);
        push(st, at, symbol_event(EV_EQU, static_cast<symbol*>(const_cast<void*>(e.subject)), 0,
                                  e.value.e_value));
        break;
    case effect_kind::block_count:
        if (r.event_count != since()) drop(st);   // a count that names nothing is the same in every run
        break;
    case effect_kind::area_directive:
        push(st, at, event(EV_AREA_IN_INCLUDE));
        break;
    case effect_kind::area_entered: {
        run_event entered = event(EV_AREA);
        entered.area = static_cast<area_record*>(const_cast<void*>(e.subject));
        push(st, at, entered);
        break;
    }
    case effect_kind::align:
        push(st, at, event(EV_ALIGN, (e.flags & EFFECT_ODD) ? ALIGN_ODD : 0));
        break;
    case effect_kind::location_moved:
        r.recorded_area = at.area;
        r.recorded_location = at.location;
        // The area an include file's end gave back, which every later run must find too.
        if (r.event_count != 0 && (last_event(r).kind & KIND_BITS) == EV_INCLUDE_END)
            event_at(r, r.event_count - 1).area = const_cast<area_record*>(at.area);
        break;
    case effect_kind::xbranch: {
        // The target is the one name read for the operand, the event just before, or a value
        // that names nothing and so is the same in every run.
        const expr_value& target = e.value;
        const std::size_t before = since();
        if (r.event_count == before) {
            if (target.e_flags != 0 || target.e_base || target.reloc_type != 0) return drop(st);
            push(st, at, event(EV_VALUE, target.e_mode, target.e_value));
        } else if (!(e.flags & EFFECT_BARE_NAME) || r.event_count != before + 1 ||
                   (last_event(r).kind & KIND_BITS) != EV_READ) {
            return drop(st);
        }
        push(st, at, event(EV_XBRANCH, static_cast<uint8_t>(e.code), e.opcodes));
        break;
    }
    case effect_kind::include:
        push(st, at, event(EV_INCLUDE));
        break;
    case effect_kind::include_ended:
        push(st, at, event(EV_INCLUDE_END));
        break;
    case effect_kind::implicit_line:
        push(st, at, event(EV_IMPLICIT_LINE, 0, static_cast<uint32_t>(e.code)));
        break;
    case effect_kind::segment: {
        run_event segment = event(EV_SEGMENT);
        segment.name = kept_effect_text(st, r, e.text);
        push(st, at, segment);
        run_event file = event(EV_FILE_NAME);
        file.name = kept_effect_text(st, r, e.text2);
        push(st, at, file);
        break;
    }
    case effect_kind::debug_directive: {
        // A debug directive builds its record in pass 2 from its operand text, the location and
        // the area: the list keeps the text, and pass 2 over the list builds the record at the
        // place the run gives the directive. A symbol's record is found by its name where the
        // directive stands: inside an expansion the names it reads are the expansion's, and a
        // temporary label's depends on the owner of the moment, which the list does not follow.
        const char* text = static_cast<const char*>(e.subject);
        if (at.in_expansion || (e.code == DIR_DBSYM && std::strchr(text, '.'))) return drop(st);
        // The file a message of the directive names, kept when it is not the one before.
        if (!r.debug_file || std::strcmp(r.debug_file, e.file) != 0) {
            run_event file = event(EV_DEBUG_FILE);
            file.name = r.debug_file = keep_text(r, e.file, std::strlen(e.file));
            push(st, at, file);
        }
        run_event directive = event(EV_DEBUG, static_cast<uint8_t>(e.code), static_cast<uint32_t>(e.line));
        directive.name = keep_text(r, text, std::strlen(text));
        push(st, at, directive);
        break;
    }
    }
}

}  // namespace

void run_record_begin(assembler_state& st) {
    if (st.pass == 1 || st.pass == 2) return;
    drop(st);   // pass 3: the record is not needed any more
    if (st.pass != 0) return;
    auto& r = RR(st);
    st.effects.wanted = st.shortcuts_enabled && st.layout_enabled && !any_defines(st);
    // .line renames the file the -g records go by. An .export inside an expansion may make a
    // label of the expansion's own, which names read there before it find in later passes
    // (with a kind a branch refuses in every pass).
    for (int inside = 0; inside < 2; ++inside) {
        for (unsigned code = 0; code < 256; ++code) {
            const bool held = record_allows(static_cast<int>(code)) && !(code == DIR_LINE && st.debug_info) &&
                              !(inside && code == DIR_EXPORT);
            uint64_t& word = st.effects.codes_held[inside][code >> 6];
            word = held ? word | uint64_t{1} << (code & 63) : word & ~(uint64_t{1} << (code & 63));
        }
    }
    r.messages_at_begin = st.messages_of_any_pass;
    r.recorded_area = st.dot->area;
    r.recorded_location = st.dot->value;
}

void take_line_effects(assembler_state& st) {
    auto& r = RR(st);
    statement_effects& fx = st.effects;
    if (fx.overflow) drop(st);
    // The first effect of an operand the list looks at: where the earliest mark stands.
    std::size_t first_looked_at = fx.count;
    for (std::size_t i = 0; i < fx.count; ++i) {
        const statement_effect& e = fx.line[i];
        if (e.kind == effect_kind::condition || e.kind == effect_kind::constant ||
            e.kind == effect_kind::block_count || e.kind == effect_kind::xbranch)
            first_looked_at = std::min(first_looked_at, std::min<std::size_t>(e.mark, i));
    }
    // The count of events where each effect begins: a mark names an effect by its place.
    r.counts.resize(fx.count + std::size_t{1});
    for (std::size_t i = 0; i < fx.count && fx.wanted; ++i) {
        r.counts[i] = r.event_count;
        take_effect(st, r, fx.line[i], i, first_looked_at);
    }
    fx.count = 0;
    fx.text_fill = 1;
    fx.overflow = false;
    fx.marked = false;
}

void run_record_end(assembler_state& st) {
    take_line_effects(st);
    if (!st.effects.wanted) return;
    auto& r = RR(st);
    // A message printed whatever the pass is printed by every run (it may name the pass):
    // runs that do not read the source would not print it. A macro named like a mnemonic or
    // directive: the word met before its definition in pass 0 is the built-in one, in later
    // passes the macro, so the record of pass 0 cannot stand for them.
    if (st.messages_of_any_pass != r.messages_at_begin || st.macro_named_like_builtin) return drop(st);
    push(st, {st.dot->area, st.dot->value, false}, event(EV_END));
    r.end_line_number = st.line_number;
    r.end_file_name = st.file_name;
    r.end_if_depth = st.if_depth;
    r.end_if_skip = st.if_skip;
    r.ready = st.effects.wanted;
    st.effects.wanted = false;
}

// ---- the layout list ----
//
// What the runs after pass 0 compute is where things land: every label's address, every area's
// size, the form of every xcall and xjmp. When the record holds the whole pass, those follow
// from a short list of steps (bytes, a label, a constant, an area entered, an alignment, an
// xcall/xjmp with its target) over the places the runs hand on to each other. The names the
// record read are found once, as a run of pass 1 finds them (the external references made on
// first use in the same order); then every run of pass 1, and pass 2, is a walk over the steps
// that touches nothing but the list's own places, and only the result goes into the tables.

namespace {

enum : uint8_t {
    STEP_ADVANCE, STEP_LABEL, STEP_SET, STEP_AREA, STEP_EVEN, STEP_ODD, STEP_XBRANCH,
    STEP_LINE, STEP_SEGMENT, STEP_FILE_NAME, STEP_DEBUG, STEP_DEBUG_FILE
};
// What an xcall or xjmp aims at: a symbol's place of the moment, the location itself, a
// number, or an external name (always the long form).
enum : uint8_t { TARGET_SYMBOL, TARGET_DOT, TARGET_NUMBER, TARGET_EXTERN };

// A step takes the place of an event in the record's blocks (there are never more steps than
// events): its kind (STEP_), the bytes the location moves by before it (advance), and what the
// kind needs: an xbranch's target kind and XBRANCH_CALL in flags; the bytes (advance), the value
// (set, number target) or the line (line) in arg; the symbol's place (label, set, xbranch) or
// the area's index (area) in slot, or the name (segment, file name).
using layout_step = run_event;
constexpr uint8_t XBRANCH_TARGET = 3;
constexpr uint8_t XBRANCH_CALL = 4;   // an xcall: its displacement is counted from 2, not 1

// A symbol's value and area; the area by its index, -1 for none (an absolute value).
struct symbol_place {
    uint32_t value;
    int32_t area;
    bool operator==(const symbol_place&) const = default;
};
struct area_place {
    uint32_t size;
    int32_t saved_drift;
};
// Where a run stood at a step of the -g line records.
struct debug_point {
    int32_t area;
    uint32_t location;
};

}  // namespace

struct layout_list {
    std::vector<std::unique_ptr<event_block>> blocks;   // the record's, holding the steps now
    std::vector<std::unique_ptr<name_block>> name_blocks;   // the segment and file names
    std::size_t step_count = 0;
    std::vector<symbol*> symbols;        // by slot
    std::vector<area_record*> areas;     // by index
    std::vector<uint8_t> absolute;       // by area index: keeps its highest location
    std::vector<std::pair<uint32_t, uint32_t>> defsyms;   // slot and value, set as every run starts
    int32_t start_area = -1;
    // Where the -g line records and the debug directives stand in each run.
    bool debug_points = false;
    // What the runs hand on: the symbols' places, the form each xcall/xjmp took (pass 0 takes
    // every one short), and where the last run ended.
    std::vector<symbol_place> places;
    std::vector<symbol_place> places_before;   // as the last run found them
    std::vector<uint8_t> long_forms;
    // The last run left every place as it found it: the next run, a function of the places
    // alone, would repeat it step for step, and so would every run after it.
    bool settled = false;
    layout_outcome settled_outcome;
    std::vector<area_place> area_places;
    std::vector<debug_point> points;
    uint32_t location = 0;
    int32_t area = -1;
    int32_t drift = 0;
    // What pass 0 left where the reading of the source ended.
    int end_line_number = 0;
    const char* end_file_name = "";
    int end_if_depth = 0;
    int end_if_skip = 0;
};

void layout_list_deleter::operator()(layout_list* list) const { delete list; }

namespace {

int32_t area_slot(const layout_list& list, const area_record* area) {
    if (!area) return -1;
    const auto index = static_cast<std::size_t>(area->index);
    return index < list.areas.size() && list.areas[index] == area ? static_cast<int32_t>(index) : -2;
}

// The symbols the list has places for. While the list is made, a symbol's value field holds
// the number of its place (marked SYM_LISTED) and the place holds the value: a symbol is found
// in the list at the cost of a test, whatever the number of labels. Whatever ends the making,
// every value goes back where it was.
class listed_symbols {
public:
    explicit listed_symbols(layout_list& list) : list_(list) {}
    ~listed_symbols() {
        for (std::size_t i = 0; i < list_.symbols.size(); ++i) {
            symbol* sym = list_.symbols[i];
            sym->value = list_.places[i].value;
            sym->flags &= static_cast<uint8_t>(~SYM_LISTED);
        }
    }
    listed_symbols(const listed_symbols&) = delete;
    listed_symbols& operator=(const listed_symbols&) = delete;

    uint32_t slot(symbol* sym) {
        if (sym->flags & SYM_LISTED) return sym->value;
        const auto at = static_cast<uint32_t>(list_.symbols.size());
        list_.symbols.push_back(sym);
        list_.places.push_back({sym->value, 0});
        sym->value = at;
        sym->flags |= SYM_LISTED;
        return at;
    }
    // The slot of a symbol the list has a place for, or -1.
    int64_t find(const symbol* sym) const { return (sym->flags & SYM_LISTED) ? int64_t{sym->value} : -1; }

private:
    layout_list& list_;
};

// Steps from the record, written over its events, with the names found. False when a name's
// use cannot be carried by the list: a value that is no user symbol's (the line would print its
// pass in every run), a symbol in an area the list does not know, the location counter set.
bool list_steps(assembler_state& st, layout_record_state& r, layout_list& list) {
    listed_symbols listed(list);
    // Which symbols a step sets, by place: whether one is set twice in a run.
    std::vector<uint8_t> set;
    bool set_twice = false, debug_directives = false;
    auto set_once = [&](uint32_t slot) {
        if (slot >= set.size()) set.resize(slot + std::size_t{1} + set.size() / 2, 0);
        return std::exchange(set[slot], uint8_t{1}) != 0;
    };
    std::size_t out = 0;    // steps written, never past the event being read
    uint32_t pending = 0;   // bytes since the last step
    // A step at the place of event i. The bytes before it ride on it; more than its field
    // holds take a step of their own, which only follows events that made none: there is room.
    auto step = [&](std::size_t i, uint8_t kind, uint8_t flags, uint32_t arg) -> layout_step* {
        if (pending > 0xFFFF) {
            if (out >= i) return nullptr;
            layout_step& bytes = event_at(r, out++);
            bytes = run_event{};
            bytes.kind = STEP_ADVANCE;
            bytes.arg = pending;
            pending = 0;
        }
        if (out > i) return nullptr;
        layout_step& s = event_at(r, out++);
        s = run_event{};
        s.kind = kind;
        s.flags = flags;
        s.advance = static_cast<uint16_t>(pending);
        s.arg = arg;
        pending = 0;
        return &s;
    };
    symbol* read = nullptr;
    expr_value last{};
    uint32_t switches = st.area_switches;
    for (std::size_t i = 0; i < r.event_count; ++i) {
        const run_event e = event_at(r, i);
        for (unsigned closes = e.kind >> CLOSES_SHIFT; closes > 0; --closes) scope_close(st);
        pending += e.advance;
        layout_step* made = nullptr;
        switch (e.kind & KIND_BITS) {
        case EV_ADVANCE:
            pending += e.arg;
            break;
        case EV_READ:
            last = expr_value{};
            read = nullptr;
            try {
                if (e.flags & READ_FOUND) {
                    read = e.sym;
                    take_name_value(st, &last, read);
                } else {
                    read = read_name_value(st, &last, e.name);
                }
            } catch (const statement_abort&) {
                // A temporary label without an owner abandons its statement, as it did in
                // pass 0, which recorded nothing more of it.
            }
            if (read && read->type != S_USER && read->type != S_UNDEF) return false;
            break;
        case EV_VALUE:
            last = expr_value{};
            last.e_value = e.arg;
            read = nullptr;
            break;
        case EV_LABEL:
            if (e.sym == st.dot) return false;   // refused in the last pass, never moved
            if (!(made = step(i, STEP_LABEL, 0, 0))) return false;
            made->slot = listed.slot(e.sym);
            set_twice |= set_once(made->slot);
            // A label in an expansion is the macro's own: it owns no temporary labels after
            // pass 0, as statement lines give it.
            if (!(e.flags & EVENT_TEMPORARY) && !(e.flags & EVENT_IN_EXPANSION)) st.temp_scope = e.sym;
            break;
        case EV_SCOPE_OPEN:
            // The next expansion of the scope tree that pass 0 built, as the source would open it.
            scope_open(st, e.macro, nullptr, arguments_mark(st));
            break;
        case EV_SCOPE_CLOSE:
            scope_close(st);
            break;
        case EV_EQU:
            if (e.sym == st.dot) return false;
            if (!(made = step(i, STEP_SET, 0, e.arg))) return false;
            made->slot = listed.slot(e.sym);
            set_twice |= set_once(made->slot);
            break;
        case EV_AREA:
            select_area(st, e.area);
            break;
        case EV_INCLUDE:
            st.include_count++;
            break;
        case EV_INCLUDE_END:
            // The include state goes on from pass to pass: a run that does not end up in the
            // area pass 0 did would place the lines after it elsewhere (and perhaps refuse them).
            include_file_ended(st);
            if (st.dot->area != e.area) return false;
            break;
        case EV_AREA_IN_INCLUDE:
            if (st.include_count != 0) st.include_area_switched = true;
            break;
        case EV_IMPLICIT_LINE:
            if (!(made = step(i, STEP_LINE, 0, e.arg))) return false;
            break;
        case EV_SEGMENT:
        case EV_FILE_NAME:
            if (!(made = step(i, (e.kind & KIND_BITS) == EV_SEGMENT ? STEP_SEGMENT : STEP_FILE_NAME, 0, 0))) return false;
            made->name = e.name;
            break;
        case EV_DEBUG:
            debug_directives = true;
            [[fallthrough]];
        case EV_DEBUG_FILE:
            made = step(i, (e.kind & KIND_BITS) == EV_DEBUG ? STEP_DEBUG : STEP_DEBUG_FILE, e.flags, e.arg);
            if (!made) return false;
            made->name = e.name;
            break;
        case EV_ALIGN:
            if (!(made = step(i, (e.flags & ALIGN_ODD) ? STEP_ODD : STEP_EVEN, 0, 0))) return false;
            break;
        case EV_XBRANCH: {
            // The operand was the one name read just before, or a number (EV_VALUE).
            uint8_t target = TARGET_NUMBER;
            uint32_t where = 0;
            if (read == st.dot) {
                target = TARGET_DOT;
            } else if (last.e_flags & E_EXTERN) {
                target = TARGET_EXTERN;
            } else if (read && read->type != S_UNDEF) {
                target = TARGET_SYMBOL;
                where = listed.slot(read);
            }
            const uint8_t call = e.flags == IC_XCALL ? XBRANCH_CALL : 0;
            if (!(made = step(i, STEP_XBRANCH, static_cast<uint8_t>(target | call),
                                 target == TARGET_NUMBER ? last.e_value : 0))) return false;
            made->slot = where;
            break;
        }
        default:
            break;
        }
        if (st.area_switches != switches) {
            switches = st.area_switches;
            const int32_t entered = area_slot(list, st.dot->area);
            layout_step* s = entered < 0 ? nullptr : step(i, STEP_AREA, 0, 0);
            if (!s) return false;
            s->slot = static_cast<uint32_t>(entered);
        }
    }
    // The bytes after the last step: the record ends with an event that makes none.
    if (pending != 0 && !step(r.event_count - 1, STEP_ADVANCE, 0, 0)) return false;
    for (std::size_t i = 0; i < list.symbols.size(); ++i) {
        const int32_t area = area_slot(list, list.symbols[i]->area);
        if (area < -1) return false;
        list.places[i].area = area;
    }
    for (const auto& [sym, value] : defsym_assignments(st))
        if (const int64_t at = listed.find(sym); at >= 0) {
            list.defsyms.emplace_back(static_cast<uint32_t>(at), value);
            set_twice |= set_once(static_cast<uint32_t>(at));
        }
    list.step_count = out;
    // A debug directive's record is built after pass 2 from what the run left, but reads the
    // symbols as they stand where the directive does: a symbol set twice in a run (an option's
    // constant, an equ and a label of one name) may stand otherwise there.
    if (debug_directives && set_twice) return false;
    return true;
}

template <class Visit>
void each_step(const layout_list& list, Visit visit) {
    std::size_t left = list.step_count;
    for (const auto& block : list.blocks) {
        const std::size_t n = left < BLOCK_EVENTS ? left : BLOCK_EVENTS;
        for (std::size_t j = 0; j < n; ++j) visit(block->events[j]);
        left -= n;
    }
}

}  // namespace

layout_list_ptr take_layout_list(assembler_state& st) {
    auto& r = RR(st);
    if (!r.ready) return nullptr;
    layout_list_ptr list(new layout_list);
    for (area_record* a = st.area_list; a; a = a->next) {
        const auto index = static_cast<std::size_t>(a->index);
        if (index >= list->areas.size()) {
            list->areas.resize(index + 1, nullptr);
            list->absolute.resize(index + 1, 0);
        }
        list->areas[index] = a;
        list->absolute[index] = (a->flags & AREA_ABS) != 0;
    }
    list->area_places.resize(list->areas.size());
    // The names are found as a run of pass 1 finds them, from where it starts; the include
    // state goes on to the runs that read the source if the list cannot be had.
    begin_pass(st, 1);
    const int include_count = st.include_count;
    const bool include_area_switched = st.include_area_switched;
    area_record* const include_restore_area = st.include_restore_area;
    list->start_area = area_slot(*list, st.dot->area);
    list->debug_points = st.debug_info != 0 || debug_directives_met(st);
    list->end_line_number = r.end_line_number;
    list->end_file_name = r.end_file_name;
    list->end_if_depth = r.end_if_depth;
    list->end_if_skip = r.end_if_skip;
    const bool made = list->start_area >= -1 && list_steps(st, r, *list);
    // The record's blocks hold the steps now (or nothing of use): the list takes them.
    list->blocks = std::move(r.event_blocks);
    list->blocks.resize((list->step_count + BLOCK_EVENTS - 1) / BLOCK_EVENTS);
    list->name_blocks = std::move(r.name_blocks);
    drop(st);
    if (!made) {
        st.include_count = include_count;
        st.include_area_switched = include_area_switched;
        st.include_restore_area = include_restore_area;
        return nullptr;
    }
    std::size_t xbranches = 0;
    each_step(*list, [&](const layout_step& s) { xbranches += s.kind == STEP_XBRANCH; });
    list->long_forms.assign(xbranches, 0);
    return list;
}

layout_outcome layout_once(layout_list& list) {
    if (list.settled) return list.settled_outcome;
    layout_outcome out;
    list.places_before = list.places;
    std::fill(list.area_places.begin(), list.area_places.end(), area_place{0, 0});
    for (const auto& [slot, value] : list.defsyms) list.places[slot] = {value, -1};
    list.points.clear();
    uint32_t location = 0;
    int32_t area = list.start_area;
    int32_t drift = 0;
    // The area left keeps its location and drift (an absolute one its highest location); the
    // one entered gives back its own.
    auto enter = [&](int32_t entered) {
        if (area >= 0) {
            area_place& left = list.area_places[static_cast<std::size_t>(area)];
            left.saved_drift = drift;
            if (!list.absolute[static_cast<std::size_t>(area)] || location > left.size) left.size = location;
        }
        const area_place& now = list.area_places[static_cast<std::size_t>(entered)];
        drift = now.saved_drift;
        location = now.size;
        area = entered;
    };
    uint32_t x = 0;
    each_step(list, [&](const layout_step& s) {
        location += s.advance;
        switch (s.kind) {
        case STEP_ADVANCE:
            location += s.arg;
            break;
        case STEP_LABEL: {
            symbol_place& p = list.places[s.slot];
            drift = static_cast<int32_t>(p.value - location);
            p = {location, area};
            break;
        }
        case STEP_SET:
            list.places[s.slot] = {s.arg, -1};
            break;
        case STEP_AREA:
            enter(static_cast<int32_t>(s.slot));
            break;
        case STEP_EVEN:
            location = (location + 1) & ~uint32_t{1};
            break;
        case STEP_ODD:
            location |= 1;
            break;
        case STEP_XBRANCH: {
            uint32_t target = s.arg;
            bool in_area = true;
            const uint8_t aim = s.flags & XBRANCH_TARGET;
            if (aim == TARGET_SYMBOL) {
                const symbol_place& p = list.places[s.slot];
                target = p.value;
                in_area = p.area < 0 || p.area == area;
            } else if (aim == TARGET_DOT) {
                target = location;
            } else if (aim == TARGET_EXTERN) {
                in_area = false;
            }
            const uint32_t k = (s.flags & XBRANCH_CALL) ? 2 : 1;
            const bool long_form =
                !in_area || branch_out_of_range(estimated_distance(target, location, drift, k));
            location += long_form ? 3 : 2;
            out.long_forms += long_form;
            if (list.long_forms[x] != long_form) {
                list.long_forms[x] = long_form;
                out.changed = x;
                out.changed_call = k == 2;
            }
            ++x;
            break;
        }
        default:   // the -g line records, segments and file names, the debug directives
            if (list.debug_points) list.points.push_back({area, location});
            break;
        }
    });
    if (area >= 0) enter(area);   // as every pass ends: the current area keeps its location
    list.location = location;
    list.area = area;
    list.drift = drift;
    out.met = x;
    if (list.places == list.places_before) {
        list.settled = true;
        list.settled_outcome = out;
        list.settled_outcome.changed = -1;   // a repeated run changes no form
    }
    return out;
}

namespace {

area_record* area_at(const layout_list& list, int32_t index) {
    return index < 0 ? nullptr : list.areas[static_cast<std::size_t>(index)];
}

void layout_symbols_into(const layout_list& list) {
    for (std::size_t i = 0; i < list.symbols.size(); ++i) {
        list.symbols[i]->value = list.places[i].value;
        list.symbols[i]->area = area_at(list, list.places[i].area);
    }
}

}  // namespace

void layout_run_into(assembler_state& st, const layout_list& list, int long_forms) {
    layout_symbols_into(list);
    for (std::size_t i = 0; i < list.areas.size(); ++i) {
        if (!list.areas[i]) continue;
        list.areas[i]->size = list.area_places[i].size;
        list.areas[i]->saved_drift = list.area_places[i].saved_drift;
    }
    st.dot->value = list.location;
    st.dot->area = area_at(list, list.area);
    st.label_drift = list.drift;
    st.long_branch_count = long_forms;
    st.line_number = list.end_line_number;
    st.file_name = list.end_file_name;
    st.if_depth = list.end_if_depth;
    st.if_skip = list.end_if_skip;
}

void layout_debug_lines_into(assembler_state& st, const layout_list& list) {
    if (!list.debug_points) return;
    debug_begin_pass(st);
    st.file_name = st.source_name.c_str();
    std::size_t at = 0;
    each_step(list, [&](const layout_step& s) {
        if (s.kind < STEP_LINE) return;
        const debug_point& p = list.points[at++];
        st.dot->area = area_at(list, p.area);
        st.dot->value = p.location;
        if (s.kind == STEP_LINE) debug_implicit_line(st, static_cast<int>(s.arg));
        else if (s.kind == STEP_SEGMENT) debug_implicit_segment(st, s.name);
        else if (s.kind == STEP_FILE_NAME) st.file_name = s.name;
    });
}

void layout_debug_directives_into(assembler_state& st, const layout_list& list) {
    if (!list.debug_points) return;
    area_record* const area = st.dot->area;
    const uint32_t location = st.dot->value;
    const int line_number = st.line_number;
    const char* const file_name = st.file_name;
    std::size_t at = 0;
    each_step(list, [&](const layout_step& s) {
        if (s.kind < STEP_LINE) return;
        const debug_point& p = list.points[at++];
        if (s.kind == STEP_DEBUG_FILE) st.file_name = s.name;
        if (s.kind != STEP_DEBUG) return;
        st.dot->area = area_at(list, p.area);
        st.dot->value = p.location;
        st.line_number = static_cast<int>(s.arg);
        st.cursor = s.name;
        debug_directive(st, s.flags);
    });
    st.dot->area = area;
    st.dot->value = location;
    st.line_number = line_number;
    st.file_name = file_name;
}

void shortcuts_turn_off(assembler_state& st) { st.shortcuts_enabled = false; }

void shortcuts_reset(assembler_state& st) {
    st.shortcuts_enabled = true;
    st.shortcut_stats = shortcut_counts{};
    st.effects.wanted = false;
    st.effects.count = 0;
    st.effects.text_fill = 1;
    st.effects.overflow = false;
    st.line_effects = 0;
    st.macro_named_like_builtin = false;
    run_record_reset(st);
}

void run_record_reset(assembler_state& st) {
    st.effects.wanted = false;
    make_unit_part(st.layout_record);   // as new
}

void make_layout_part(assembler_state& st) {
    make_unit_part(st.layout_record);
    // Room for the effects of the longest line, touched only as far as lines use it.
    st.effects.line.reset(new statement_effect[LINE_EFFECTS_MAX]);
    st.effects.texts.reset(new char[LINE_EFFECT_TEXTS]);
    st.effects.texts[0] = '\0';
}
