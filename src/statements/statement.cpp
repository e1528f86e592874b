// The statement processor: the label and equ head of a line, the dispatch of the statement
// word to macros, directives and the instruction encoder, and the small directives that
// belong to no other unit (.export, .module, cpu, .line). Reads the line through the lexer.
#include "statements.hpp"

#include <cctype>
#include <cstring>
#include <iterator>

#include "../util/diagnostics.hpp"
#include "../util/files.hpp"
#include "../util/source.hpp"
#include "../util/effects.hpp"
#include "../util/facts.hpp"
#include "../expr/expr.hpp"
#include "../output/output.hpp"
#include "../symbols/symbols.hpp"
#include "../target/target.hpp"
#include "../util/ascii.hpp"

// The directive and area-attribute words. Dotted names are entered a second time without
// their dot when the built-in table is loaded.
//   next     name           code             value (attribute bits, unit size)  extra
const builtin_row directive_rows[] = {
    {nullptr, "abs",         DIR_ATTRIBUTE,   AREA_ABS | AREA_OVR, 0},
    {nullptr, "con",         DIR_ATTRIBUTE,   0,        0},
    {nullptr, "ovr",         DIR_ATTRIBUTE,   AREA_OVR, 0},
    {nullptr, "rel",         DIR_ATTRIBUTE,   0,        0},
    {nullptr, "ram",         DIR_ATTRIBUTE,   AREA_RAM, 0},
    {nullptr, "rom",         DIR_ATTRIBUTE,   0,        0},
    {nullptr, ".db",         DIR_BYTE,        0,        0},
    {nullptr, ".byte",       DIR_BYTE,        0,        0},
    {nullptr, ".dw",         DIR_WORD,        0,        0},
    {nullptr, ".word",       DIR_WORD,        0,        0},
    {nullptr, ".ascii",      DIR_ASCII,       0,        0},
    {nullptr, "ds",          DIR_ASCII,       0,        0},
    {nullptr, ".asciz",      DIR_ASCIZ,       0,        0},
    {nullptr, ".blk",        DIR_BLK,         1,        0},
    {nullptr, ".blkb",       DIR_BLK,         1,        0},
    {nullptr, ".blkw",       DIR_BLK,         2,        0},
    {nullptr, ".include",    DIR_INCLUDE,     0,        0},
    {nullptr, ".area",       DIR_AREA,        0,        0},
    {nullptr, ".export",     DIR_EXPORT,      0,        0},
    {nullptr, ".if",         DIR_IF,          0,        0},
    {nullptr, ".else",       DIR_ELSE,        0,        0},
    {nullptr, ".endif",      DIR_ENDIF,       0,        0},
    {nullptr, ".even",       DIR_EVEN,        0,        0},
    {nullptr, ".odd",        DIR_ODD,         0,        0},
    {nullptr, ".org",        DIR_ORG,         0,        0},
    {nullptr, ".module",     DIR_MODULE,      0,        0},
    {nullptr, ".text",       DIR_TEXT,        0,        0},
    {nullptr, ".data",       DIR_DATA,        0,        0},
    {nullptr, ".line",       DIR_LINE,        0,        0},
    {nullptr, ".df",         DIR_DF,          0,        0},
    {nullptr, ".dbfile",     DIR_DBFILE,      0,        0},
    {nullptr, ".dbline",     DIR_DBLINE,      0,        0},
    {nullptr, ".dbfunc",     DIR_DBFUNC,      0,        0},
    {nullptr, ".dbsym",      DIR_DBSYM,       0,        0},
    {nullptr, ".dbstack",    DIR_DBSTACK,     0,        0},
    {nullptr, ".dbstruct",   DIR_DBSTRUCT,    0,        0},
    {nullptr, ".dbunion",    DIR_DBUNION,     0,        0},
    {nullptr, ".dbfield",    DIR_DBFIELD,     0,        0},
    {nullptr, ".dbend",      DIR_DBEND,       0,        0},
    {nullptr, ".macro",      DIR_MACRO,       0,        0},
    {nullptr, ".long",       DIR_LONG,        0,        0},
    {nullptr, ".define",     DIR_DEFINE,      0,        0},
    {nullptr, "cpu",         DIR_CPU,         0,        0},
    {nullptr, "dsu",         DIR_DSU,         0,        0},
    {nullptr, "dwl",         DIR_DWL,         0,        0},
    {nullptr, ".section",    DIR_SECTION,     0,        0},
    {nullptr, ".endsection", DIR_ENDSECTION,  0,        0},
    {nullptr, ".literal",    DIR_LITERAL,     0,        0},
    {nullptr, ".endliteral", DIR_ENDLITERAL,  0,        0},
    // extensions of the language
    {nullptr, ".ifdef",      DIR_IFDEF | BUILTIN_EXTENSION,   0, 0},
    {nullptr, ".ifndef",     DIR_IFNDEF | BUILTIN_EXTENSION,  0, 0},
    {nullptr, ".error",      DIR_ERROR | BUILTIN_EXTENSION,   0, 0},
    {nullptr, ".warning",    DIR_WARNING | BUILTIN_EXTENSION, 0, 0},
    {nullptr, ".rept",       DIR_REPT | BUILTIN_EXTENSION,    0, 0},
    {nullptr, ".endr",       DIR_ENDR | BUILTIN_EXTENSION,    0, 0},
    {nullptr, nullptr,       0,               0,        0},
};
static_assert(std::size(directive_rows) == 49 + 6 + 1);
static_assert(AREA_ABS + AREA_OVR == 12 && AREA_RAM == 32);

namespace {

symbol* dot(assembler_state& st) { return st.dot; }

// Takes the keyword "equ" that match_keyword has just recognised after the label.
void take_keyword(assembler_state& st, const char* kw) {
    while (is_white(peek_char(st))) get_char(st);
    for (const char* k = kw; *k; ++k) get_char(st);
}

void export_directive(assembler_state& st) {
    char name[NAME_MAX_LEN + 1];
    int c;
    do {
        read_identifier(st, name, -1);
        symbol* sym = symbol_resolve(st, name, MODE_EXPORT);
        if (sym) sym->flags |= SYM_GLOBAL;
        if (facts_wanted(st)) note_symbol_use(st, sym, name, std::strlen(name));
        c = skip_blanks(st);
    } while (c == ',');
    unget_char(st, c);
    st.listing_form = LIST_SOURCE;
}

void module_directive(assembler_state& st) {
    char name[NAME_MAX_LEN + 1];
    read_identifier(st, name, -1);
    if (st.pass == 0) {
        std::strncpy(st.module_name, name, NAME_MAX_LEN);
        st.module_name[NAME_MAX_LEN] = '\0';
    }
    st.listing_form = LIST_SOURCE;
}

void cpu_directive(assembler_state& st) {
    char name[NAME_MAX_LEN + 1];
    read_identifier(st, name, -1);
    // Only the exact upper-case spelling selects the large model; it is never switched off.
    if (st.pass == 0 && std::strcmp(name, "LMM") == 0) st.large_model = true;
}

void line_directive(assembler_state& st) {
    int c = skip_blanks(st);
    uint32_t number = 0;
    // The character is taken either way: without a number first, a quoted name right after
    // .line loses its opening quote and names nothing.
    if (read_number(st, c, &number)) st.line_number = static_cast<int>(number);
    c = skip_blanks(st);
    if (c != '"') {
        unget_char(st, c);
        return;
    }
    size_t n = 0;
    for (c = get_char(st); c != 0 && c != '"'; c = get_char(st))
        if (n < FILE_NAME_MAX) st.line_file_text[n++] = static_cast<char>(c);
    st.line_file_text[n] = '\0';
    st.file_name = st.line_file_text;
}

// .error "text" and .warning "text": the text delimited as .ascii delimits it (any character,
// a quote as a rule), given once, in the last pass, at the line. Control characters are shown
// as blanks, so that the message stays one line.
void message_directive(assembler_state& st, bool error) {
    const char* what = error ? ".error" : ".warning";
    char text[LINE_BUFFER_SIZE];
    std::size_t n = 0;
    const int delimiter = skip_blanks(st);
    if (delimiter == 0) {
        std::snprintf(text, sizeof text, "%s directive", what);
    } else {
        for (int c = read_char_escaped(st, delimiter); c != -1; c = read_char_escaped(st, delimiter))
            if (n + 1 < sizeof text) text[n++] = static_cast<char>(c < 0x20 || c == 0x7F ? ' ' : c);
        text[n] = 0;
        if (const int after = next_significant(st)) asm_error(st, "Extraneous character '%c'", after);
    }
    st.listing_form = LIST_SOURCE;
    if (st.pass != 3) return;
    if (error) asm_error(st, "%s", text);
    else warning_at(st, st.file_name, st.line_number, "\n", "%s", text);
}

void instruction_statement(assembler_state& st, const builtin_row* row) {
    check_data_allowed(st, true);
    debug_instruction_line(st);
    if (in_expansion(st)) st.macro_instr_count += 1;
    encode_instruction(st, row);
    // Only the last pass prints the message.
    if (st.pass != 3) return;
    if (const int c = next_significant(st)) asm_error(st, "Extraneous character '%c'", c);
}

// A stretch opened by .section or .literal must be named by a label before any statement.
// The opening directive of the other kind is let through, so that ".literal" and ".section"
// in a row are both opened by the one label that follows.
void check_pending_stretches(assembler_state& st, int code) {
    if (st.open_section == SECTION_PENDING && code != DIR_LITERAL) {
        asm_error(st, ".SECTION was not followed by a label");
        st.open_section = nullptr;
    }
    if (st.open_literal == SECTION_PENDING && code != DIR_SECTION) {
        asm_error(st, ".LITERAL was not followed by a label");
        st.open_literal = nullptr;
    }
}

// Reads what a line begins with: a label (defined as it is met), an assignment, and the
// statement word into word (room for NAME_MAX_LEN + 1); nullptr when the line holds no
// statement. *whole_line: the word was the first thing on the line. Every line passes here:
// kept inline in the statement loop.
[[gnu::always_inline]] inline char* parse_statement_head(assembler_state& st, char* word,
                                                         bool* whole_line_out) {
    // Most lines start with their statement word or with a label, both read in one scan.
    bool label = false;
    const bool whole_line = read_plain_word(st, word, &label) != nullptr;
    *whole_line_out = whole_line;
    if (whole_line || label) st.listing_form = LIST_SOURCE;
    if (whole_line) return word;
    int c;
    if (!label) {
        for (;;) {
            c = next_significant(st);
            if (c == 0) return nullptr;
            if (class_of(c) & CC_IDSTART) break;
            if (st.if_skip != 0) return nullptr;
            // Digits, '#', ':' and the like are passed over silently; only '@' and above stop.
            if (c >= '@') {
                asm_fatal_report(st, "letter expected but got %c", c);
                return nullptr;   // the statement abandoned, without unwinding
            }
        }
        st.listing_form = LIST_SOURCE;
        read_identifier(st, word, c);
        c = skip_blanks(st);
        if (c != ':') {
            unget_char(st, c);
            return word;
        }
    }
    if (st.if_skip != 0) return nullptr;

    symbol* sym = symbol_resolve(st, word, MODE_DEFINE);
    bool two_colons = false;
    if (peek_char(st) == ':') {
        get_char(st);
        two_colons = true;
    }
    int kind = LABEL_PLAIN;
    if (word[0] == '.')
        kind = LABEL_TEMPORARY;
    else if (two_colons || (sym && (sym->flags & SYM_GLOBAL)))
        kind = LABEL_GLOBAL;

    if (match_keyword(st, "equ")) {
        take_keyword(st, "equ");
        expr_value value{};
        const std::size_t mark = effects_mark(st);
        eval_expr(st, &value, 0);
        if (sym) {
            effect_constant(st, sym, value, mark);
            assign_equ(st, sym, &value);
            // "x:: equ 5" exports x like every label written with two colons.
            if (kind == LABEL_GLOBAL && st.pass == 0) sym->flags |= SYM_GLOBAL;
        }
    } else if (sym) {
        define_label(st, sym, kind);
        effect_label(st, sym, kind == LABEL_TEMPORARY);
        section_label_hook(st, sym);
        if (!in_label_scope(st) && kind != LABEL_TEMPORARY) st.temp_scope = sym;
    }

    // Only one label per line: in "a: b: nop" the statement word is b.
    c = next_significant(st);
    if (c == 0) return nullptr;
    read_identifier(st, word, c);
    return word;
}

}  // namespace

void process_statement(assembler_state& st) {
    st.listing_address = dot(st)->value;
    char word_buffer[NAME_MAX_LEN + 1];
    bool whole_line = false;
    char* word = parse_statement_head(st, word_buffer, &whole_line);
    if (!word) return;
    const bool skipping = st.if_skip != 0;
    st.listing_form = skipping ? LIST_SOURCE : LIST_CODE;

    // A macro shadows a directive or mnemonic of the same name, also in a skipped block,
    // where its lines are then skipped one by one.
    if (macro_def* macro = macro_find(st, word)) {
        macro_invoke(st, macro);
        st.listing_form = LIST_NONE;
        return;
    }
    const builtin_row* row = builtin_find(st, word);
    if (!row) {
        // A word that names nothing in pass 0 may name a macro defined further down.
        effect_statement(st, -1);
        if (!skipping) asm_error(st, "no such mnemonic '%s'", word);
        return;
    }
    const int code = static_cast<int>(row->code & 0xFF);
    effect_statement(st, code);

    // Conditionals and definitions are followed while lines are skipped, so nesting holds.
    switch (code) {
    case DIR_IF:    if_directive(st);    return;
    case DIR_IFDEF: ifdef_directive(st, false); return;
    case DIR_IFNDEF: ifdef_directive(st, true); return;
    case DIR_ELSE:  else_directive(st);  return;
    case DIR_ENDIF: endif_directive(st); return;
    case DIR_MACRO:
        macro_define(st, !skipping);
        st.listing_form = LIST_NONE;
        return;
    default: break;
    }
    if (skipping) return;
    check_pending_stretches(st, code);

    switch (code) {
    case DIR_BYTE: case DIR_WORD: case DIR_DWL: case DIR_LONG: case DIR_ASCII: case DIR_ASCIZ:
    case DIR_DSU: case DIR_BLK: case DIR_DF:
        data_directive(st, row);
        break;
    case DIR_INCLUDE: include_directive(st); break;
    case DIR_AREA: case DIR_TEXT: case DIR_DATA: area_directive(st, word, code); break;
    case DIR_EXPORT: export_directive(st); break;
    case DIR_EVEN: even_directive(st); break;
    case DIR_ODD: odd_directive(st); break;
    case DIR_ORG: org_directive(st); break;
    case DIR_MODULE: module_directive(st); break;
    case DIR_LINE:
        line_directive(st);
        break;
    case DIR_CPU: cpu_directive(st); break;
    case DIR_DEFINE: define_statement(st); break;
    case DIR_DBFILE: case DIR_DBSYM:
        check_data_allowed(st, false);
        debug_directive(st, code);
        break;
    case DIR_DBLINE: case DIR_DBFUNC: case DIR_DBSTACK: case DIR_DBSTRUCT: case DIR_DBUNION:
    case DIR_DBFIELD: case DIR_DBEND:
        debug_directive(st, code);
        break;
    case DIR_SECTION: case DIR_ENDSECTION: case DIR_LITERAL: case DIR_ENDLITERAL:
        section_directive(st, code);
        break;
    case DIR_ERROR: message_directive(st, true); break;
    case DIR_WARNING: message_directive(st, false); break;
    case DIR_REPT:
        repeat_directive(st);
        st.listing_form = LIST_SOURCE;
        break;
    case DIR_ENDR:
        asm_error(st, "unmatched .endr");
        st.listing_form = LIST_SOURCE;
        break;
    default:   // mnemonics, and the attribute words, which the encoder refuses
        instruction_statement(st, row);
        break;
    }
}


namespace {

[[gnu::noinline]] void note_label(assembler_state& st, const symbol* sym, int kind) {
    using k = trovix::symbol_fact::kind;
    note_definition(st, sym, kind == LABEL_TEMPORARY ? k::temporary_label
                             : in_label_scope(st)    ? k::macro_label
                                                     : k::label, sym->name);
}

}  // namespace

void define_label(assembler_state& st, symbol* sym, int kind) {
    symbol* d = dot(st);
    if (sym == d) asm_error(st, "cannot assign to dot '.'");
    switch (st.pass) {
    case 0:
        break;   // symbol_resolve placed the label at the location when it defined it
    case 1:
    case 2:
        st.label_drift = static_cast<int32_t>(sym->value - d->value);
        sym->area = d->area;
        sym->value = d->value;
        break;
    default:
        if (sym->flags & SYM_MULTIDEF) asm_error(st, "multiple definitions of symbol '%s'", sym->name);
        check_label_address(st, sym->name, sym->area, sym->value);
        if (facts_wanted(st)) note_label(st, sym, kind);
        break;
    }
    st.listing_form = LIST_ADDRESS;
    if (kind == LABEL_GLOBAL && st.pass == 0) sym->flags |= SYM_GLOBAL;
}

void check_label_address(assembler_state& st, const char* name, area_record* area, uint32_t value) {
    const symbol* d = dot(st);
    if (area == d->area && value == d->value) return;
    asm_error(st, "symbol '%s': address changed at phase %d: old %04X %s new %04X %s at line %d",
              name, st.pass, value, area ? area->name : "", d->value,
              d->area ? d->area->name : "", st.line_number);
}

void assign_equ(assembler_state& st, symbol* sym, const expr_value* value) {
    sym->type = S_USER;
    if (symbol* ext = base_symbol(*value)) {
        // An area field must only ever hold an area: such a value keeps just its offset.
        asm_error(st, "cannot equate '%s' to external symbol '%s'", sym->name, ext->name);
        sym->area = nullptr;
    } else {
        sym->area = base_area(*value);
    }
    sym->value = value->e_value;
    sym->flags |= SYM_EQU;
    if (facts_wanted(st)) note_definition(st, sym, trovix::symbol_fact::kind::constant, sym->name);
    st.listing_address = value->e_value;
    st.listing_form = LIST_ADDRESS;
}
