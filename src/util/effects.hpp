// What a statement did that the layout of the later passes follows, handed back as values.
//
// While pass 0 records the layout list (effects_wanted), the statements, the line reader and
// the macro machinery say here what they did, in the order they did it: a label defined, a name
// read, an area entered, an xcall met, an expansion opened or closed, and the like. Each
// effect is a value kept with where the location stood; the pass machinery takes the line's
// effects after the statement and decides what the list makes of them. Nothing here calls
// anything: when no list is being recorded every call is one test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "run_state.hpp"

inline bool effects_wanted(const assembler_state& st) { return st.effects.wanted; }

// The next effect of the line: its kind and where it stands; each kind sets the fields it has.
inline statement_effect& hand_back(assembler_state& st, effect_kind kind) {
    statement_effects& fx = st.effects;
    statement_effect& e = fx.count < LINE_EFFECTS_MAX ? fx.line[fx.count++] : fx.spare;
    if (&e == &fx.spare) fx.overflow = true;
    e.kind = kind;
    e.flags = in_expansion(st) ? EFFECT_IN_EXPANSION : 0;
    e.area = st.dot->area;
    e.location = st.dot->value;
    return e;
}

inline uint32_t keep_effect_text(assembler_state& st, const char* text, std::size_t length) {
    statement_effects& fx = st.effects;
    if (length >= LINE_EFFECT_TEXTS - fx.text_fill) {
        fx.overflow = true;
        return 0;
    }
    const uint32_t at = fx.text_fill;
    std::memcpy(fx.texts.get() + at, text, length);
    fx.texts[at + length] = '\0';
    fx.text_fill += static_cast<uint32_t>(length) + 1;
    return at;
}

// The count of effects handed back so far in the line, for one that says what came since (a
// condition, a constant, a storage count, an xcall/xjmp target): from it on, the symbols its
// names find are handed back too.
inline std::size_t effects_mark(assembler_state& st) {
    st.effects.marked = true;
    return st.effects.count;
}

inline void effect_statement(assembler_state& st, int code) {
    if (!effects_wanted(st)) return;
    const auto bit = static_cast<unsigned>(code);
    const uint64_t* held = st.effects.codes_held[in_expansion(st) ? 1 : 0];
    if (bit < 256 && (held[bit >> 6] >> (bit & 63) & 1)) return;
    hand_back(st, effect_kind::statement).code = code;
}
// A name read: one not found yet always counts; a symbol found only for an operand that says
// what came since its mark. Inside an expansion what pass 0 found there is not what later
// passes find when a label of the expansion's own, made further down, takes the name: for such
// an operand the name counts.
inline void effect_name_read(assembler_state& st, const char* name, std::size_t length, symbol* found) {
    if (!effects_wanted(st) || (found && !st.effects.marked)) return;
    if (found && in_expansion(st)) found = nullptr;
    statement_effect& e = hand_back(st, effect_kind::name_read);
    e.subject = found;
    if (name[0] == '.') e.flags |= EFFECT_TEMPORARY;   // a temporary label's name
    if (!found) e.text = keep_effect_text(st, name, length);
}
inline void effect_label(assembler_state& st, symbol* sym, bool temporary) {
    if (!effects_wanted(st)) return;
    statement_effect& e = hand_back(st, effect_kind::label);
    e.subject = sym;
    if (temporary) e.flags |= EFFECT_TEMPORARY;
}
inline void effect_expansion_opened(assembler_state& st, const macro_def* macro) {
    if (effects_wanted(st)) hand_back(st, effect_kind::expansion_opened).subject = macro;
}
inline void effect_expansion_closed(assembler_state& st) {
    if (effects_wanted(st)) hand_back(st, effect_kind::expansion_closed);
}
inline void effect_condition(assembler_state& st, const expr_value& value, std::size_t mark) {
    if (!effects_wanted(st)) return;
    statement_effect& e = hand_back(st, effect_kind::condition);
    e.value = value;
    e.mark = mark;
}
inline void effect_constant(assembler_state& st, symbol* sym, const expr_value& value, std::size_t mark) {
    if (!effects_wanted(st)) return;
    statement_effect& e = hand_back(st, effect_kind::constant);
    e.subject = sym;
    e.value = value;
    e.mark = mark;
}
inline void effect_block_count(assembler_state& st, std::size_t mark) {
    if (effects_wanted(st)) hand_back(st, effect_kind::block_count).mark = mark;
}
inline void effect_area_directive(assembler_state& st) {
    if (effects_wanted(st)) hand_back(st, effect_kind::area_directive);
}
inline void effect_area_entered(assembler_state& st, area_record* area) {
    if (effects_wanted(st)) hand_back(st, effect_kind::area_entered).subject = area;
}
inline void effect_align(assembler_state& st, bool odd) {
    if (effects_wanted(st)) hand_back(st, effect_kind::align).flags |= odd ? EFFECT_ODD : 0;
}
inline void effect_location_moved(assembler_state& st) {
    if (effects_wanted(st)) hand_back(st, effect_kind::location_moved);
}
inline void effect_xbranch(assembler_state& st, int cls, uint32_t short_opcode, uint32_t long_opcode,
                           std::size_t mark, const expr_value& target, bool bare_name) {
    if (!effects_wanted(st)) return;
    statement_effect& e = hand_back(st, effect_kind::xbranch);
    e.code = cls;
    e.opcodes = (short_opcode & 0xFF) | (long_opcode & 0xFF) << 8;
    e.mark = mark;
    e.value = target;
    if (bare_name) e.flags |= EFFECT_BARE_NAME;
}
inline void effect_include(assembler_state& st) {
    if (effects_wanted(st)) hand_back(st, effect_kind::include);
}
inline void effect_include_ended(assembler_state& st) {
    if (effects_wanted(st)) hand_back(st, effect_kind::include_ended);
}
inline void effect_implicit_line(assembler_state& st, int line) {
    if (effects_wanted(st)) hand_back(st, effect_kind::implicit_line).code = line;
}
inline void effect_segment(assembler_state& st, const char* segment_name, const char* file_name) {
    if (!effects_wanted(st)) return;
    statement_effect& e = hand_back(st, effect_kind::segment);
    e.text = keep_effect_text(st, segment_name, std::strlen(segment_name));
    e.text2 = keep_effect_text(st, file_name, std::strlen(file_name));
}
// text: the rest of the line, which stays in the line buffer until the line's effects are taken.
inline void effect_debug_directive(assembler_state& st, int code, const char* text) {
    if (!effects_wanted(st)) return;
    statement_effect& e = hand_back(st, effect_kind::debug_directive);
    e.code = code;
    e.subject = text;
    e.line = st.line_number;
    e.file = st.file_name;
}

// Marks kept for other readers than the list: every name read and every message counts, so
// that a value read at start-up can tell whether it named anything.
inline void note_line_effect(assembler_state& st) { ++st.line_effects; }
inline uint32_t line_effects(assembler_state& st) { return st.line_effects; }
