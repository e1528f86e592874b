// Replayed runs: a run of pass 1 (or pass 2) does to the state nothing but move the location,
// set labels and constants, read names, enter areas and choose the forms of xcall and xjmp.
// Pass 0 writes that down event by event while every statement it meets is one whose effect
// the record can hold; the later runs then take the events from memory instead of reading
// and parsing the source again. Everything a run decides from the state it meets (label
// drift, the forms of xcall/xjmp, external references made on first use, the marks of
// what was read before it was set) is still decided in the run, by the same code.
#include "passes.hpp"
#include "../statements/statements.hpp"

#include <cstring>
#include <memory>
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
    EV_END, EV_ADVANCE, EV_READ, EV_VALUE, EV_LABEL, EV_EQU, EV_AREA, EV_EXPORT, EV_XBRANCH,
    EV_ALIGN, EV_INCLUDE, EV_INCLUDE_END, EV_AREA_IN_INCLUDE, EV_IMPLICIT_LINE, EV_SEGMENT,
    EV_FILE_NAME, EV_SCOPE_OPEN, EV_SCOPE_CLOSE, EV_READ_FOUND
};
// The expansions that closed just before an event are counted in the top bits of its kind:
// most lines after an expansion carry its close without an event of their own.
constexpr uint8_t KIND_BITS = 0x1F;
constexpr int CLOSES_SHIFT = 5;
constexpr unsigned CLOSES_MAX = 7;
static_assert(EV_READ_FOUND <= KIND_BITS);
enum : uint8_t { READ_BLIND = 1, EVENT_TEMPORARY = 1, ALIGN_ODD = 1, EVENT_IN_EXPANSION = 2 };

// One event, after the location moved by `advance` bytes since the one before it. The record
// is written once, by pass 0, and only read by the replays.
struct run_event {
    uint8_t kind;           // and the expansions closed before it (CLOSES_SHIFT)
    uint8_t flags;          // READ_BLIND, EVENT_TEMPORARY and EVENT_IN_EXPANSION, ALIGN_ODD;
                            // the mode of a value; an xbranch's class
    uint16_t advance;
    uint32_t arg;           // value (value, equ), opcodes (xbranch), bytes (advance)
    union {
        const char* name;   // read: the name as read; segment, file name: the name
        symbol* sym;        // label, equ, export; a read whose name the first replay found
        area_record* area;  // area
        macro_def* macro;   // scope open: the macro expanded
    };
};
static_assert(sizeof(run_event) == 16);

// The events and the names go into blocks of 64 KB that never move, so the record grows
// without copying and a name can be pointed at. Pass 0 writes the record; the first replay
// only puts what a read found in place of its name.
constexpr std::size_t BLOCK_EVENTS = 4096;
constexpr std::size_t BLOCK_CHARS = 1 << 16;
static_assert(BLOCK_CHARS > NAME_MAX_LEN);
// Beyond this many events (256 MB), or four for every line of the source read so far if that
// is more, the runs read the source again: a long source is replayed whatever its length,
// while a few lines that expand without end cannot fill the memory with their record.
constexpr std::size_t EVENTS_MAX = std::size_t{1} << 24;
constexpr std::size_t EVENTS_PER_SOURCE_LINE = 4;

struct event_block { run_event events[BLOCK_EVENTS]; };
struct name_block { char chars[BLOCK_CHARS]; };

}  // namespace

// The record of the run's pass 0 and where the replays stand in it.
struct replayed_runs_state {
    std::vector<std::unique_ptr<event_block>> event_blocks;
    std::size_t event_count = 0;
    std::vector<std::unique_ptr<name_block>> name_blocks;
    std::size_t name_fill = BLOCK_CHARS;   // of the last name block
    bool ready = false;                    // the record of the last pass 0 is whole
    bool debug_directives = false;         // pass 0 met some: pass 2 reads the source
    // A replay that found every name read inside an expansion, and closed every expansion it
    // opened, leaves nothing the later replays need the scopes for: they pass the scope events by.
    bool scopes_settled = false;
    unsigned pending_closes = 0;           // expansions closed since the last event
    // Where the reading of the source ended, which the messages after the run name.
    int end_line_number = 0;
    const char* end_file_name = "";
    int end_if_depth = 0;
    int end_if_skip = 0;
    uint32_t recorded_location = 0;
    const area_record* recorded_area = nullptr;
};

namespace {

replayed_runs_state& RR(assembler_state& st) { return run_part(st.replayed_runs); }

bool record_full(const assembler_state& st, const replayed_runs_state& r) {
    return r.event_count >= EVENTS_MAX &&
           r.event_count >= EVENTS_PER_SOURCE_LINE * static_cast<std::size_t>(st.source_lines);
}

void drop(assembler_state& st) {
    st.shortcut.recording = false;
    auto& r = RR(st);
    r.ready = false;
    r.event_blocks.clear();
    r.event_blocks.shrink_to_fit();
    r.event_count = 0;
    r.name_blocks.clear();
    r.name_blocks.shrink_to_fit();
    r.name_fill = BLOCK_CHARS;
    r.pending_closes = 0;
    r.debug_directives = false;
    r.scopes_settled = false;
}

void append_one(replayed_runs_state& r, const run_event& e) {
    const std::size_t at = r.event_count % BLOCK_EVENTS;
    // Every event is written before it is read: a new block needs no zeroing.
    if (at == 0) r.event_blocks.push_back(std::unique_ptr<event_block>(new event_block));
    r.event_blocks.back()->events[at] = e;
    ++r.event_count;
}

void append(replayed_runs_state& r, run_event e) {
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

run_event& event_at(replayed_runs_state& r, std::size_t i) {
    return r.event_blocks[i / BLOCK_EVENTS]->events[i % BLOCK_EVENTS];
}

const run_event& last_event(replayed_runs_state& r) { return event_at(r, r.event_count - 1); }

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

void push(assembler_state& st, run_event e) {
    auto& r = RR(st);
    const symbol* dot = st.dot;
    // The location only moves forward by what the statements put out, inside the area the
    // record entered last; anything else is not a run the record can repeat.
    if (dot->area != r.recorded_area || dot->value < r.recorded_location || record_full(st, r))
        return drop(st);
    uint32_t moved = dot->value - r.recorded_location;
    if (moved > 0xFFFF) {
        append(r, event(EV_ADVANCE, 0, moved));
        moved = 0;
    }
    e.advance = static_cast<uint16_t>(moved);
    append(r, e);
    r.recorded_location = dot->value;
}

}  // namespace


void run_record_begin(assembler_state& st) {
    if (st.pass == 1 || st.pass == 2) return;
    drop(st);   // pass 3: the record is not needed any more
    if (st.pass != 0) return;
    st.shortcut.recording = st.shortcuts_enabled && st.replay_runs_enabled && !any_defines(st);
    run_record_sync(st);
}

void recorded_drop(assembler_state& st) {
    if (st.shortcut.recording) drop(st);
}

namespace {

bool record_allows(int code) {
    switch (code) {
    case DIR_BYTE: case DIR_WORD: case DIR_DWL: case DIR_LONG: case DIR_ASCII: case DIR_ASCIZ:
    case DIR_DSU: case DIR_DF:
    case DIR_AREA: case DIR_TEXT: case DIR_DATA: case DIR_EXPORT:
    case DIR_MODULE: case DIR_LINE: case DIR_CPU: case DIR_ATTRIBUTE:
    case DIR_BLK:      // with a count that names nothing (run_record_plain_since)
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

}  // namespace

void recorded_statement(assembler_state& st, int code) {
    if (st.shortcut.recording && !record_allows(code)) drop(st);
}

namespace {

// A copy of a name in the name blocks, cut to what a block holds.
const char* keep_text(replayed_runs_state& r, const char* text, std::size_t length) {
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

}  // namespace

void record_read(assembler_state& st, const char* name, std::size_t length, bool blind) {
    // Which temporary label a name in an expansion finds depends on the labels met in the
    // expansions around it, which the replay does not follow.
    if (name[0] == '.' && in_expansion(st)) return drop(st);
    if (length > NAME_MAX_LEN) length = NAME_MAX_LEN;   // as read_identifier cuts it
    run_event e = event(EV_READ, blind ? READ_BLIND : 0);
    e.name = keep_text(RR(st), name, length);
    push(st, e);
}

std::size_t recorded_mark(assembler_state& st) { return RR(st).event_count; }

void recorded_plain_since(assembler_state& st, std::size_t mark) {
    if (st.shortcut.recording && RR(st).event_count != mark) drop(st);
}

void recorded_label(assembler_state& st, symbol* sym, bool temporary) {
    if (!st.shortcut.recording) return;
    if (temporary && in_expansion(st)) return drop(st);   // as for reading one (record_read)
    push(st, symbol_event(EV_LABEL, sym,
                      static_cast<uint8_t>((temporary ? EVENT_TEMPORARY : 0) |
                                           (in_expansion(st) ? EVENT_IN_EXPANSION : 0))));
}

void recorded_scope_open(assembler_state& st, macro_def* macro) {
    if (!st.shortcut.recording) return;
    run_event e = event(EV_SCOPE_OPEN);
    e.macro = macro;
    push(st, e);
}

void recorded_scope_close(assembler_state& st) {
    if (st.shortcut.recording) ++RR(st).pending_closes;
}

void recorded_condition(assembler_state& st, const expr_value& value, std::size_t mark) {
    if (!st.shortcut.recording) return;
    // A condition comes out the same in every run when it names only constants the run set
    // before it (an equ whose value named nothing, recorded as such) and is absolute: then the
    // lines it skips are skipped in every run and the record holds only those it takes.
    // Anything else (a label, a name set later or never, a name in an expansion) may come out
    // differently in a later run: the runs read the source.
    if (value.e_flags != 0 || value.e_base || value.reloc_type != 0 || in_expansion(st))
        return drop(st);
    auto& r = RR(st);
    for (std::size_t i = mark; i < r.event_count; ++i) {
        const run_event& e = event_at(r, i);
        const symbol* sym = (e.kind & KIND_BITS) == EV_READ ? symbol_find(st, e.name) : nullptr;
        // A name also defined as a label (defined twice) is moved by that label in the
        // later runs: its value here is no constant of the run.
        if (!sym || sym->type == S_UNDEF || sym->area || !(sym->flags & SYM_EQU) ||
            !(sym->flags & SYM_SET_IN_PASS) || (sym->flags & SYM_MULTIDEF))
            return drop(st);
    }
}

void recorded_equ(assembler_state& st, symbol* sym, const expr_value& value, std::size_t mark) {
    if (!st.shortcut.recording) return;
    // Only a value that names nothing is the same in every run.
    if (RR(st).event_count != mark) return drop(st);
    push(st, symbol_event(EV_EQU, sym, 0, value.e_value));
}

void recorded_area(assembler_state& st, area_record* area) {
    if (!st.shortcut.recording) return;
    run_event e = event(EV_AREA);
    e.area = area;
    push(st, e);
}

void recorded_sync(assembler_state& st) {
    if (!st.shortcut.recording) return;
    auto& r = RR(st);
    r.recorded_area = st.dot->area;
    r.recorded_location = st.dot->value;
}

void recorded_align(assembler_state& st, bool odd) {
    if (st.shortcut.recording) push(st, event(EV_ALIGN, odd ? ALIGN_ODD : 0));
}

void recorded_include(assembler_state& st) {
    if (st.shortcut.recording) push(st, event(EV_INCLUDE));
}

void recorded_include_end(assembler_state& st) {
    if (st.shortcut.recording) push(st, event(EV_INCLUDE_END));
}

void recorded_area_in_include(assembler_state& st) {
    if (st.shortcut.recording) push(st, event(EV_AREA_IN_INCLUDE));
}

void recorded_implicit_line(assembler_state& st, int line) {
    if (st.shortcut.recording) push(st, event(EV_IMPLICIT_LINE, 0, static_cast<uint32_t>(line)));
}

void recorded_segment(assembler_state& st, const char* segment_name, const char* file_name) {
    if (!st.shortcut.recording) return;
    run_event e = event(EV_SEGMENT);
    e.name = keep_text(RR(st), segment_name, std::strlen(segment_name));
    push(st, e);
    run_event f = event(EV_FILE_NAME);
    f.name = keep_text(RR(st), file_name, std::strlen(file_name));
    push(st, f);
}

void recorded_export(assembler_state& st, symbol* sym) {
    if (st.shortcut.recording) push(st, symbol_event(EV_EXPORT, sym));
}

void recorded_xbranch(assembler_state& st, int cls, uint32_t short_opcode, uint32_t long_opcode, std::size_t mark,
                        const expr_value& target, bool bare_name) {
    if (!st.shortcut.recording) return;
    // The target is the one name read for the operand, the event just before, or a value
    // that names nothing and so is the same in every run.
    auto& r = RR(st);
    if (r.event_count == mark) {
        if (target.e_flags != 0 || target.e_base || target.reloc_type != 0) return drop(st);
        push(st, event(EV_VALUE, target.e_mode, target.e_value));
    } else if (!bare_name || r.event_count != mark + 1 || (last_event(r).kind & KIND_BITS) != EV_READ) {
        return drop(st);
    }
    push(st, event(EV_XBRANCH, static_cast<uint8_t>(cls),
               (short_opcode & 0xFF) | (long_opcode & 0xFF) << 8));
}

void run_record_end(assembler_state& st) {
    if (!st.shortcut.recording) return;
    if (st.shortcut.pass_differs) return drop(st);
    auto& r = RR(st);
    r.debug_directives = st.shortcut.pass2_builds;
    push(st, event(EV_END));
    r.end_line_number = st.line_number;
    r.end_file_name = st.file_name;
    r.end_if_depth = st.if_depth;
    r.end_if_skip = st.if_skip;
    r.ready = st.shortcut.recording;
    st.shortcut.recording = false;
}

namespace {
// Once no replay follows the scopes, the events that only carry the location forward (the
// scope events, the reads passed by) go, their advance riding on the next event kept, and
// the blocks left over are given back: the later runs step through what they need.
void keep_settled_events(replayed_runs_state& r) {
    std::size_t kept = 0;
    uint64_t carried = 0;
    for (std::size_t i = 0; i < r.event_count; ++i) {
        run_event e = event_at(r, i);
        const uint8_t kind = e.kind & KIND_BITS;
        carried += e.advance;
        if (kind == EV_SCOPE_OPEN || kind == EV_SCOPE_CLOSE || (kind == EV_ADVANCE && e.arg == 0))
            continue;
        e.kind = kind;
        if (carried > 0xFFFF) {
            // Only after a dropped event: there is room for this one before it.
            event_at(r, kept++) = event(EV_ADVANCE, 0, static_cast<uint32_t>(carried));
            carried = 0;
        }
        e.advance = static_cast<uint16_t>(carried);
        carried = 0;
        event_at(r, kept++) = e;
    }
    r.event_count = kept;
    r.event_blocks.resize((kept + BLOCK_EVENTS - 1) / BLOCK_EVENTS);
}
}  // namespace

bool replay_run(assembler_state& st) {
    auto& r = RR(st);
    if (!r.ready || (st.pass != 1 && st.pass != 2)) return false;
    if (r.debug_directives) {
        if (st.pass == 2) return false;
        note_pass2_builds(st);   // as the lines would: pass 2 must run
    }
    symbol* dot = st.dot;
    expr_value last{};
    uint32_t last_early = 0;
    const bool follow_scopes = !r.scopes_settled;
    std::size_t unfound_in_expansion = 0;
    for (std::size_t i = 0; i < r.event_count; ++i) {
        run_event& e = event_at(r, i);
        if (follow_scopes)
            for (unsigned closes = e.kind >> CLOSES_SHIFT; closes > 0; --closes) scope_close(st);
        dot->value += e.advance;
        switch (e.kind & KIND_BITS) {
        case EV_ADVANCE:
            dot->value += e.arg;
            break;
        case EV_READ: {
            st.shortcut.value_blind = (e.flags & READ_BLIND) != 0;
            last = expr_value{};
            try {
                symbol* sym = read_name_value(st, &last, e.name);
                // A temporary label is looked for again in every run, as the source would;
                // any other name finds the same record in every run.
                if (sym && (e.name[0] != '.' || e.name[1] == '\0')) {
                    // A read of an operand whose value no size depends on serves only the
                    // xcall or xjmp right after it: any other is found once and then passed by.
                    const bool serves_xbranch =
                        i + 1 < r.event_count && (event_at(r, i + 1).kind & KIND_BITS) == EV_XBRANCH;
                    const bool needed = !(e.flags & READ_BLIND) || serves_xbranch;
                    e.kind = static_cast<uint8_t>((needed ? EV_READ_FOUND : EV_ADVANCE) |
                                                  (e.kind & ~KIND_BITS));
                    if (needed) e.sym = sym;
                    else e.arg = 0;
                } else if (in_expansion(st)) {
                    ++unfound_in_expansion;
                }
            } catch (const statement_abort&) {
                // A temporary label without an owner abandons its statement, as it did in
                // pass 0, which recorded nothing more of it.
                if (in_expansion(st)) ++unfound_in_expansion;
            }
            st.shortcut.value_blind = false;
            last_early = last.early_reads;
            break;
        }
        case EV_READ_FOUND:
            st.shortcut.value_blind = (e.flags & READ_BLIND) != 0;
            last = expr_value{};
            take_name_value(st, &last, e.sym);
            st.shortcut.value_blind = false;
            last_early = last.early_reads;
            break;
        case EV_VALUE:
            last = expr_value{};
            last.e_mode = e.flags;
            last.e_value = e.arg;
            last_early = 0;
            break;
        case EV_LABEL: {
            symbol* sym = e.sym;
            const bool temporary = (e.flags & EVENT_TEMPORARY) != 0;
            // No .section or .literal is in the record, so no stretch waits for this label.
            define_label(st, sym, temporary ? LABEL_TEMPORARY : LABEL_PLAIN);
            // A label in an expansion is the macro's own: it owns no temporary labels after
            // pass 0, as statement lines give it.
            if (!temporary && !(e.flags & EVENT_IN_EXPANSION)) st.temp_scope = sym;
            break;
        }
        case EV_SCOPE_OPEN:
            // The next expansion of the scope tree that pass 0 built, as the source would open it.
            if (follow_scopes) scope_open(st, e.macro, nullptr, arguments_mark(st));
            break;
        case EV_SCOPE_CLOSE:
            if (follow_scopes) scope_close(st);
            break;
        case EV_EQU: {
            expr_value value{};
            value.e_value = e.arg;
            assign_equ(st, e.sym, &value);
            break;
        }
        case EV_AREA:
            select_area(st, e.area);
            break;
        case EV_INCLUDE:
            st.include_count++;
            break;
        case EV_INCLUDE_END:
            include_file_ended(st);
            break;
        case EV_AREA_IN_INCLUDE:
            if (st.include_count != 0) st.include_area_switched = true;
            break;
        case EV_EXPORT:
            if (e.sym) e.sym->flags |= SYM_GLOBAL;
            break;
        case EV_IMPLICIT_LINE:
            if (st.pass == 1) debug_implicit_line(st, static_cast<int>(e.arg));
            break;
        case EV_SEGMENT:
            if (st.pass == 1) debug_implicit_segment(st, e.name);
            break;
        case EV_FILE_NAME:
            // The name a record made for an area without one goes by (debug_implicit_line).
            st.file_name = e.name;
            break;
        case EV_ALIGN:
            // Where the location lands depends on where the run is: done again, as .even and
            // .odd do it.
            if (e.flags & ALIGN_ODD) dot->value |= 1;
            else dot->value = (dot->value + 1) & ~uint32_t{1};
            break;
        case EV_XBRANCH:
            replay_xbranch(st, e.flags, e.arg & 0xFF, e.arg >> 8, last, last_early);
            break;
        default:
            break;
        }
    }
    if (follow_scopes && unfound_in_expansion == 0 && expansion_depth(st) == 0) {
        r.scopes_settled = true;
        keep_settled_events(r);
    }
    st.line_number = r.end_line_number;
    st.file_name = r.end_file_name;
    st.if_depth = r.end_if_depth;
    st.if_skip = r.end_if_skip;
    ++st.shortcut_stats.replayed_runs;
    return true;
}

void run_record_reset(assembler_state& st) {
    st.shortcut.recording = false;
    make_unit_part(st.replayed_runs);   // as new
}


namespace {

// What the statements tell the shortcuts, into the record of pass 0.
constexpr run_recorder recorder_of_runs = {
    recorded_drop,
    recorded_statement,
    recorded_mark,
    recorded_plain_since,
    record_read,
    recorded_label,
    recorded_scope_open,
    recorded_scope_close,
    recorded_condition,
    recorded_equ,
    recorded_area,
    recorded_xbranch,
    recorded_sync,
    recorded_export,
    recorded_align,
    recorded_include,
    recorded_include_end,
    recorded_area_in_include,
    recorded_implicit_line,
    recorded_segment,
    xbranch_form_chosen,
};

}  // namespace

void make_replayed_runs_part(assembler_state& st) {
    make_unit_part(st.replayed_runs);
    st.recorder = &recorder_of_runs;
}
