// What the statements of a run tell the pass shortcuts: marks kept in the run's record, and
// the events pass 0 records for the layout list. The pass machinery answers through the
// recorder it gives the run; every call here costs a test when pass 0 is not recording.
#pragma once

#include <cstddef>
#include <cstdint>

#include "run_state.hpp"

// ---- what the other subsystems tell the shortcuts ----
inline void note_line_effect(assembler_state& st) { ++st.shortcut.line_effects; }
inline uint32_t line_effects(assembler_state& st) { return st.shortcut.line_effects; }

// The events of a statement, to the pass machinery's recorder (called only while pass 0
// records): a table of entry points the pass machinery gives the run. What includes do to the
// include state (an .include met, an include file ended, an area directive begun in one);
// with -g an instruction's line for the implicit debug records, and a segment of source begun
// under a name.
struct run_recorder {
    void (*drop)(assembler_state& st);   // a statement the record cannot hold
    void (*statement)(assembler_state& st, int code);   // drops the record for a code it cannot hold
    std::size_t (*mark)(assembler_state& st);   // for the calls that check what came since
    void (*plain_since)(assembler_state& st, std::size_t mark);   // drops it if a name was read since
    // A name read, and the symbol pass 0 found for it (null: none yet).
    void (*read)(assembler_state& st, const char* name, std::size_t length, symbol* found);
    void (*label)(assembler_state& st, symbol* sym, bool temporary);
    void (*scope_open)(assembler_state& st, macro_def* macro);   // an expansion opened, and closed
    void (*scope_close)(assembler_state& st);
    void (*condition)(assembler_state& st, const expr_value& value, std::size_t mark);   // of an .if
    void (*equ)(assembler_state& st, symbol* sym, const expr_value& value, std::size_t mark);
    void (*area)(assembler_state& st, area_record* area);   // before switch_area
    void (*xbranch)(assembler_state& st, int cls, uint32_t short_opcode, uint32_t long_opcode,
                    std::size_t mark, const expr_value& target, bool bare_name);
    void (*sync)(assembler_state& st);   // after the location moved in a way replays repeat
    void (*align)(assembler_state& st, bool odd);   // .even or .odd, before the location moves
    void (*include)(assembler_state& st);
    void (*include_end)(assembler_state& st);
    void (*area_in_include)(assembler_state& st);
    void (*implicit_line)(assembler_state& st, int line);
    void (*segment)(assembler_state& st, const char* segment_name, const char* file_name);
    // A debug directive, with the operand text its record is built from in pass 2.
    void (*debug_directive)(assembler_state& st, int code, const char* text);
};

inline void run_record_drop(assembler_state& st) {
    if (st.shortcut.recording) st.recorder->drop(st);
}
inline void run_record_statement(assembler_state& st, int code) {
    if (st.shortcut.recording) st.recorder->statement(st, code);
}
inline std::size_t run_record_mark(assembler_state& st) {
    return st.shortcut.recording ? st.recorder->mark(st) : 0;
}
inline void run_record_plain_since(assembler_state& st, std::size_t mark) {
    if (st.shortcut.recording) st.recorder->plain_since(st, mark);
}
inline void run_record_read(assembler_state& st, const char* name, std::size_t length, symbol* found) {
    if (st.shortcut.recording) st.recorder->read(st, name, length, found);
}
inline void run_record_label(assembler_state& st, symbol* sym, bool temporary) {
    if (st.shortcut.recording) st.recorder->label(st, sym, temporary);
}
inline void run_record_scope_open(assembler_state& st, macro_def* macro) {
    if (st.shortcut.recording) st.recorder->scope_open(st, macro);
}
inline void run_record_scope_close(assembler_state& st) {
    if (st.shortcut.recording) st.recorder->scope_close(st);
}
inline void run_record_condition(assembler_state& st, const expr_value& value, std::size_t mark) {
    if (st.shortcut.recording) st.recorder->condition(st, value, mark);
}
inline void run_record_equ(assembler_state& st, symbol* sym, const expr_value& value, std::size_t mark) {
    if (st.shortcut.recording) st.recorder->equ(st, sym, value, mark);
}
inline void run_record_area(assembler_state& st, area_record* area) {
    if (st.shortcut.recording) st.recorder->area(st, area);
}
inline void run_record_xbranch(assembler_state& st, int cls, uint32_t short_opcode, uint32_t long_opcode,
                               std::size_t mark, const expr_value& target, bool bare_name) {
    if (st.shortcut.recording)
        st.recorder->xbranch(st, cls, short_opcode, long_opcode, mark, target, bare_name);
}
inline void run_record_sync(assembler_state& st) {
    if (st.shortcut.recording) st.recorder->sync(st);
}
inline void run_record_align(assembler_state& st, bool odd) {
    if (st.shortcut.recording) st.recorder->align(st, odd);
}
inline void run_record_include(assembler_state& st) {
    if (st.shortcut.recording) st.recorder->include(st);
}
inline void run_record_include_end(assembler_state& st) {
    if (st.shortcut.recording) st.recorder->include_end(st);
}
inline void run_record_area_in_include(assembler_state& st) {
    if (st.shortcut.recording) st.recorder->area_in_include(st);
}
inline void run_record_implicit_line(assembler_state& st, int line) {
    if (st.shortcut.recording) st.recorder->implicit_line(st, line);
}
inline void run_record_segment(assembler_state& st, const char* segment_name, const char* file_name) {
    if (st.shortcut.recording) st.recorder->segment(st, segment_name, file_name);
}
inline void run_record_debug_directive(assembler_state& st, int code, const char* text) {
    if (st.shortcut.recording) st.recorder->debug_directive(st, code, text);
}
// A macro named like a mnemonic or directive: the word met before its definition in pass 0 is
// the built-in one, in later passes the macro, so the record of pass 0 cannot stand for them.
inline void note_macro_shadows_builtin(assembler_state& st) {
    st.shortcut.macro_shadows_builtin = true;
    run_record_drop(st);
}
