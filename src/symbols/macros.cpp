// Macros: definitions recorded in pass 0 in the block pool, argument lists, invocation and
// the expansion that feeds read_line before any file. Every pass expands; the scopes and
// actual arguments recorded in pass 0 are replayed in the later passes.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "symbols.hpp"
#include "../util/diagnostics.hpp"
#include "../util/files.hpp"
#include "../util/source.hpp"
#include "../expr/expr.hpp"
#include "../util/effects.hpp"
#include "../util/facts.hpp"
#include "../util/ascii.hpp"

namespace {

constexpr std::size_t POOL_BLOCK_SIZE = 8192;
constexpr unsigned MACRO_CHAINS = 32;   // at first; doubled as definitions come

// Block header: next block, free position, end of block; the pieces follow it.
struct pool_block {
    pool_block* next;
    char* free_pos;
    char* end;
};

// The arguments of the open expansions: a stack of blocks that never move, given back as the
// expansions close, so that an expansion's arguments do not live for the run.
constexpr std::size_t ARGUMENT_BLOCK = 1 << 16;   // more than the items of any one line

}  // namespace

// What the macros keep for the run: the block pool (definitions, scopes, macro-local symbols),
// the macro table, the argument stack and what this pass's expansions have done.
struct macros_state {
    // The line being substituted, while it is: its messages stand at the next body line.
    bool substituting = false;
    pool_block* pool_first = nullptr;
    pool_block* pool_current = nullptr;
    std::vector<macro_def*> macro_table = std::vector<macro_def*>(MACRO_CHAINS);
    int macro_count = 0;   // definitions in macro_table: every statement word is looked up here first
    long expansions = 0;   // expansions started in this pass
    // What the expansions of this pass have cost so far, in statements: every line an expansion
    // produces counts one (a failing line like any other), one more for every 8 of its
    // characters and for every 4 levels of nesting (its names are looked up through every
    // enclosing expansion), and one for every 32 formal names its named argument references
    // were compared with; a statement abandoned by a fatal error and a warning printed count
    // what their unwinding and printing cost.
    long work_done = 0;
    std::vector<std::unique_ptr<char[]>> argument_blocks;
    std::size_t argument_top = 0;   // block * ARGUMENT_BLOCK + fill

    macros_state() = default;
    macros_state(const macros_state&) = delete;
    macros_state& operator=(const macros_state&) = delete;
    // The pool goes with the run (a new run's record drops the old one's parts).
    ~macros_state() { free_pool(); }
    void free_pool() {
        for (pool_block* b = pool_first; b;) {
            pool_block* next = b->next;
            std::free(b);
            b = next;
        }
        pool_first = pool_current = nullptr;
    }
};

namespace {

macros_state& M(assembler_state& st) { return run_part(st.macros); }

// The budgets grow with the source read so far in the pass, so that a long source is never
// refused for its length: a runaway expansion from a few lines still stops at the fixed part.
constexpr long EXPANSIONS_PER_SOURCE_LINE = 4;
constexpr long WORK_PER_SOURCE_LINE = 128;
constexpr long CHARACTERS_PER_WORK = 8;
constexpr int DEPTH_PER_WORK = 4;
constexpr long FORMALS_PER_WORK = 32;   // formal names compared for a named reference
long expansion_budget(assembler_state& st) {
    return std::max(st.expansion_limit, EXPANSIONS_PER_SOURCE_LINE * st.source_lines);
}
long work_budget(assembler_state& st) {
    return std::max(st.work_limit, WORK_PER_SOURCE_LINE * st.source_lines);
}

// The chain of a name in a table of a power of two chains. Every statement word is looked up
// here first: kept inline in the lookup, wherever the optimiser would draw the line.
[[gnu::always_inline]] inline macro_def*& macro_chain(assembler_state& st, std::vector<macro_def*>& table, const char* name) {
    return table[name_hash(st, lower_name(st, name), static_cast<unsigned>(table.size() - 1))];
}

// Names are unique in the table, so the order within a chain does not matter.
void grow_macro_table(assembler_state& st, std::vector<macro_def*>& macro_table) {
    std::vector<macro_def*> chains(macro_table.size() * 2);
    for (macro_def* m : macro_table) {
        while (m) {
            macro_def* next = m->next;
            macro_def*& chain = macro_chain(st, chains, m->name);
            m->next = chain;
            chain = m;
            m = next;
        }
    }
    macro_table.swap(chains);
}

[[noreturn]] void pool_failure(assembler_state& st) {
    memory_notice(st, "memory allocation failure", "Aborting: Memory allocation failure.\n");
    stop_run(1);
}

pool_block* new_block(assembler_state& st, macros_state& m, std::size_t payload) {
    std::size_t header = (sizeof(pool_block) + alignof(std::max_align_t) - 1) &
                         ~(alignof(std::max_align_t) - 1);
    std::size_t total = header + payload;
    auto* b = static_cast<pool_block*>(std::malloc(total));
    if (!b) pool_failure(st);
    b->next = nullptr;
    b->free_pos = reinterpret_cast<char*>(b) + header;
    b->end = reinterpret_cast<char*>(b) + total;
    if (m.pool_current) m.pool_current->next = b;
    else m.pool_first = b;
    m.pool_current = b;
    return b;
}

// ---- argument lists ----

const char* skip_quoted(assembler_state& st, const char* p) {
    char quote = *p++;
    while (*p && *p != quote) ++p;
    if (!*p) {
        asm_warning(st, "unterminated string constant");
        return p;
    }
    return p + 1;
}

const char* skip_group(assembler_state& st, const char* p) {
    int depth = 0;
    while (*p) {
        if (*p == '"' || *p == '\'') {
            p = skip_quoted(st, p);
            continue;
        }
        if (*p == '(') depth++;
        else if (*p == ')' && --depth == 0) return p + 1;
        ++p;
    }
    asm_warning(st, "macro argument missing a right parenthesis");
    return p;
}

void* argument_alloc(assembler_state& st, std::size_t size) {
    auto& m = M(st);
    size = (size + alignof(text_item) - 1) & ~(alignof(text_item) - 1);
    std::size_t block = m.argument_top / ARGUMENT_BLOCK, fill = m.argument_top % ARGUMENT_BLOCK;
    if (fill + size > ARGUMENT_BLOCK) {
        ++block;
        fill = 0;
    }
    if (block == m.argument_blocks.size()) m.argument_blocks.emplace_back(new char[ARGUMENT_BLOCK]);
    m.argument_top = block * ARGUMENT_BLOCK + fill + size;
    return m.argument_blocks[block].get() + fill;
}

text_item* new_text_item(assembler_state& st, const char* text, std::size_t len, bool for_run) {
    const std::size_t size = sizeof(text_item) + len + 1;
    auto* item = static_cast<text_item*>(for_run ? pool_alloc(st, size) : argument_alloc(st, size));
    item->next = nullptr;
    item->text = reinterpret_cast<char*>(item + 1);
    std::memcpy(item->text, text, len);
    item->text[len] = 0;
    return item;
}


// Splits a text into items at commas; groups and quoted texts stay whole. In formal mode
// the list ends at ')' and lives for the run; actual arguments go on the argument stack.
// Empty items are dropped.
text_item* split_args(assembler_state& st, char* text, bool formal) {
    text_item* head = nullptr;
    text_item** tail = &head;
    char* p = text;
    for (;;) {
        while (is_white(static_cast<unsigned char>(*p))) ++p;
        if (formal && *p == ')') return head;
        char* start = p;
        while (*p && *p != ',' && *p != ';' && !is_white(static_cast<unsigned char>(*p)) && !(formal && *p == ')')) {
            if (*p == '(') p = const_cast<char*>(skip_group(st, p));
            else if (*p == '"' || *p == '\'') p = const_cast<char*>(skip_quoted(st, p));
            else ++p;
        }
        char delimiter = *p;
        if (p > start) {
            *tail = new_text_item(st, start, static_cast<std::size_t>(p - start), formal);
            tail = &(*tail)->next;
        }
        if (delimiter != ',') {
            if (formal && delimiter != ')') {
                while (is_white(static_cast<unsigned char>(*p))) ++p;
                if (*p != ')') asm_warning(st, "macro formal argument list missing a right parenthesis");
            }
            return head;
        }
        *p++ = 0;
    }
}

// A prefix test on the first word: blanks, one optional '.', then the keyword in any case.
bool line_starts_with(const char* line, const char* keyword) {
    while (is_white(static_cast<unsigned char>(*line))) ++line;
    if (*line == '.') ++line;
    return same_ignoring_case(line, keyword, std::strlen(keyword));
}

// The first word of a line is the keyword (blanks, one optional '.', the keyword in any case,
// then no more of a name).
bool line_word_is(const char* line, const char* keyword) {
    while (is_white(static_cast<unsigned char>(*line))) ++line;
    if (*line == '.') ++line;
    const std::size_t n = std::strlen(keyword);
    return same_ignoring_case(line, keyword, n) && !is_ident_char(static_cast<unsigned char>(line[n]));
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The actual arguments of the line being expanded, by number: the list is walked once, when
// the line first refers to one, however many references follow (a line of 1023 characters
// holds at most 512 items).
struct actual_table {
    const text_item* list;
    const text_item* at[LINE_BUFFER_SIZE / 2 + 1];
    long count = -1;   // -1: not made yet

    const text_item* nth(long n) {
        if (count < 0) {
            count = 0;
            for (const text_item* a = list; a && count < static_cast<long>(std::size(at)); a = a->next)
                at[count++] = a;
        }
        return n >= 0 && n < count ? at[n] : nullptr;
    }
};

// The expansion buffer: bounded to the line buffer; what does not fit is reported once per
// line and cut.
struct line_writer {
    char* out;
    std::size_t fill = 0;
    std::size_t room;
    bool overflow = false;
    void put(char c) {
        if (fill + 1 < room) out[fill++] = c;
        else overflow = true;
    }
    void put(const char* s) {
        while (*s) put(*s++);
    }
};

// Returns how many formal names were compared: the cost of the named references, which a
// macro with many formals multiplies, and which the work budget counts.
long expand_line(assembler_state& st, const char* src, const macro_def* macro, const text_item* actuals, char* buffer) {
    line_writer w{buffer, 0, LINE_BUFFER_SIZE};
    actual_table table;
    table.list = actuals;
    long compared = 0;
    const char* p = src;
    while (*p) {
        if (*p == ';' || (p[0] == '/' && p[1] == '/')) {
            w.put(p);
            break;
        }
        if (*p != '@') {
            w.put(*p++);
            continue;
        }
        // an argument reference
        const char* after = p + 1;
        if (*after >= '0' && *after <= '9') {
            long n = 0;
            while (*after >= '0' && *after <= '9') {
                if (n < 100000) n = n * 10 + (*after - '0');
                ++after;
            }
            if (const text_item* actual = table.nth(n)) w.put(actual->text);
            else asm_error(st, "missing macro argument number %ld", n);
            p = after;
            continue;
        }
        bool parenthesised = *after == '(';
        const char* name = parenthesised ? after + 1 : after;
        if (!is_letter(*name)) {
            asm_error(st, "invalid macro argument form");
            p = after;          // the '@' is dropped; copying goes on at the '(' or next character
            continue;
        }
        int position = 0;
        const text_item* formal = macro->formals;
        for (; formal; formal = formal->next, ++position, ++compared)
            if (same_ignoring_case(name, formal->text, std::strlen(formal->text))) break;
        if (!formal) {
            asm_error(st, "cannot locate argument '%s'", name);
            p = name;           // copied on as ordinary text
            continue;
        }
        p = name + std::strlen(formal->text);
        if (parenthesised) {
            if (*p != ')') asm_error(st, "invalid macro argument form");
            if (*p) ++p;
        }
        if (const text_item* actual = table.nth(position)) w.put(actual->text);
        else asm_error(st, "cannot locate argument '%s'", name);
    }
    buffer[w.fill] = 0;
    if (w.overflow) asm_error(st, "expanded macro line longer than %d characters", LINE_BUFFER_SIZE - 1);
    return compared;
}

}  // namespace

void* pool_alloc(assembler_state& st, std::size_t size) {
    // The pieces are records of pointers and words: eight-byte alignment is all they need.
    constexpr std::size_t align = alignof(void*);
    static_assert(alignof(symbol) <= align && alignof(expansion_scope) <= align &&
                  alignof(text_item) <= align && alignof(macro_def) <= align);
    size = (size + align - 1) & ~(align - 1);
    auto& m = M(st);
    if (!m.pool_current || m.pool_current->free_pos + size >= m.pool_current->end)
        new_block(st, m, size < POOL_BLOCK_SIZE ? POOL_BLOCK_SIZE : size + align);
    char* piece = m.pool_current->free_pos;
    m.pool_current->free_pos += size;
    std::memset(piece, 0, size);
    return piece;
}

symbol* pool_symbol(assembler_state& st, const char* name) {
    std::size_t len = std::strlen(name);
    if (len > NAME_MAX_LEN) len = NAME_MAX_LEN;
    auto* sym = static_cast<symbol*>(pool_alloc(st, sizeof(symbol) + len + 1));
    sym->name = reinterpret_cast<char*>(sym + 1);
    std::memcpy(sym->name, name, len);
    sym->name[len] = 0;
    return sym;
}

macro_def* macro_find(assembler_state& st, const char* name) {
    // A run that has made no macro has no part yet: nothing to make for the lookup.
    macros_state* part = st.macros.get();
    if (!part || part->macro_count == 0) return nullptr;
    for (macro_def* m = macro_chain(st, part->macro_table, name); m; m = m->next)
        if (same_ignoring_case(m->name, name)) return m;
    return nullptr;
}

macro_def* macro_create(assembler_state& st, const char* name) {
    if (macro_find(st, name)) return nullptr;
    std::size_t len = std::strlen(name);
    auto* m = static_cast<macro_def*>(pool_alloc(st, sizeof(macro_def) + len + 1));
    m->name = reinterpret_cast<char*>(m + 1);
    std::memcpy(m->name, name, len + 1);
    auto& part = M(st);
    // A source may define macros by the thousand: the chains stay short.
    if (static_cast<std::size_t>(part.macro_count) >= 2 * part.macro_table.size())
        grow_macro_table(st, part.macro_table);
    macro_def*& chain = macro_chain(st, part.macro_table, name);
    if (builtin_find(st, name)) st.macro_named_like_builtin = true;
    m->next = chain;
    chain = m;
    ++part.macro_count;
    return m;
}

void macro_define(assembler_state& st, bool check_builtin) {
    char name[NAME_MAX_LEN + 1];
    read_identifier(st, name, -1);
    if (check_builtin && builtin_reserved(st, name)) asm_error(st, "cannot redefine builtin symbol %s", name);

    macro_def* created = nullptr;
    if (facts_wanted(st))
        if (const macro_def* m = macro_find(st, name); m && m->def_line == st.line_number)
            note_macro(st, m, m->name, m->formals, m->body);
    if (st.pass == 0) {
        created = macro_create(st, name);
        if (!created) {
            asm_warning(st, "duplicate macro %s", name);
        } else {
            int c;
            while ((c = peek_char(st)) != 0 && is_white(c)) get_char(st);
            if (peek_char(st) == '(') {
                get_char(st);
                char formals[LINE_BUFFER_SIZE];
                std::snprintf(formals, sizeof formals, "%s", st.cursor);
                created->formals = split_args(st, formals, true);
            }
            if (!in_expansion(st) && st.line_number > 0) {
                created->def_file = copy_text(st, opened_file_name(st, st.file_name));
                created->def_line = st.line_number;
            }
        }
    }

    text_item** body_tail = created ? &created->body : nullptr;
    for (;;) {
        if (st.pass == 3 && st.hooks.list_line) st.hooks.list_line(st);
        if (!read_line(st)) {
            asm_error(st, "EOF encountered before end of macro definition");
            return;
        }
        st.line_number++;
        st.source_lines++;
        if (st.line_too_long) {
            refuse_long_line(st);   // neither the end of the body nor a line of it
            if (created) created->def_line = 0;   // the body's lines no longer follow the file's
        } else if (line_starts_with(st.line_buffer, "macro")) {
            asm_error(st, "macro definition cannot be nested");
        } else if (line_starts_with(st.line_buffer, "endm")) {
            if (facts_wanted(st)) note_macro_end(st);
            return;
        } else if (body_tail) {
            *body_tail = new_text_item(st, st.line_buffer, std::strlen(st.line_buffer), true);
            body_tail = &(*body_tail)->next;
        }
    }
}

namespace {

// Runaway recursion is refused at the same invocation in every pass, so the recorded scope
// tree and its replay stay in step; false when the expansion may not be opened.
bool expansion_allowed(assembler_state& st) {
    if (expansion_depth(st) >= MAX_EXPANSION_DEPTH) {
        asm_error(st, "macro expansions nested deeper than %d levels", MAX_EXPANSION_DEPTH);
        return false;
    }
    if (++M(st).expansions > expansion_budget(st)) {
        asm_error_at(st, st.file_name, st.line_number,
                     "more than %ld macro expansions in one pass", expansion_budget(st));
        stop_run(1);
    }
    return true;
}

// One reading of a .rept block, with `more` readings after it; false when none was opened.
bool open_repetition(assembler_state& st, macro_def* block, long more, int end_line) {
    if (!expansion_allowed(st)) return false;
    if (!scope_open(st, block, nullptr, arguments_mark(st))) return false;
    effect_expansion_opened(st, block);
    expansion_set_repeats(st, more, end_line);
    return true;
}

const char repeat_name[] = ".rept";

}  // namespace

void repeat_directive(assembler_state& st) {
    // The count is read in every pass for its messages; pass 0's decides how often the block
    // is read, in every pass, so that the passes read the same lines.
    expr_value count{};
    eval_expr(st, &count, 0);
    require_absolute(st, &count);
    const long asked = static_cast<int32_t>(count.e_value);
    if (const int after = next_significant(st)) asm_error(st, "Extraneous character '%c'", after);

    macro_def* block = nullptr;
    if (st.pass == 0) {
        block = static_cast<macro_def*>(pool_alloc(st, sizeof(macro_def)));
        block->name = const_cast<char*>(repeat_name);
        block->is_repeat = true;
        block->repeats = asked < 0 ? 0 : asked;
        // Lines read from a file keep their numbers there; in a macro they keep the line that
        // invoked it.
        block->first_line = in_label_scope(st) ? 0 : st.line_number;
        // Where the .rept stands, for the gnu messages: in the file, or in the body of the
        // macro (or block) around it, when that one's place is known.
        int line_no = 0;
        if (!in_expansion(st)) {
            block->def_file = copy_text(st, opened_file_name(st, st.file_name));
            block->def_line = st.line_number;
        } else if (const macro_def* around = expansion_macro_at(st, expansion_depth(st), &line_no);
                   around && around->def_line > 0) {
            block->def_file = around->def_file;
            block->def_line = around->def_line + line_no;
        }
    } else if (expansion_scope* next = scope_next_recorded(st); next && next->macro->is_repeat) {
        block = next->macro;
    } else {
        asm_error(st, "Cannot find macro ref for '%s' (forward reference not allowed)", repeat_name);
    }
    if (st.pass == 3 && asked < 0) asm_error(st, "negative .rept count %ld", asked);
    else if (st.pass == 3 && block && asked != block->repeats)
        asm_error(st, ".rept count must be known when the block is met: %ld in the first pass, %ld now",
                  block->repeats, asked);

    // Refused at the .rept, in every pass alike; its lines are read past all the same.
    const bool too_deep = expansion_depth(st) >= MAX_EXPANSION_DEPTH;
    if (too_deep) asm_error(st, "macro expansions nested deeper than %d levels", MAX_EXPANSION_DEPTH);

    // The lines up to the matching .endr; kept in pass 0, read past in the others.
    const int depth_at_start = expansion_depth(st);
    text_item** body_tail = st.pass == 0 ? &block->body : nullptr;
    for (int nested = 0;;) {
        // The .rept line is listed with its address, the block's lines as they stand.
        if (st.pass == 3 && st.hooks.list_line) st.hooks.list_line(st);
        st.listing_form = LIST_SOURCE;
        // A block begun in an expansion ends in it.
        if ((depth_at_start > 0 && !expansion_body_line(st)) || !read_line(st)) {
            asm_error(st, "EOF encountered before .endr");
            if (block) scope_pass_unopened(st, block);   // the passes after it stay in step
            return;
        }
        if (!in_expansion(st)) {
            st.line_number++;
            st.source_lines++;
        }
        if (st.line_too_long) {
            refuse_long_line(st);   // neither the end of the block nor a line of it
            if (body_tail) block->first_line = block->def_line = 0;   // its lines no longer follow
            continue;
        }
        if (line_word_is(st.line_buffer, "rept")) ++nested;
        else if (line_word_is(st.line_buffer, "endr") && nested-- == 0) break;
        if (body_tail) {
            *body_tail = new_text_item(st, st.line_buffer, std::strlen(st.line_buffer), true);
            body_tail = &(*body_tail)->next;
        }
    }
    if (!block) return;
    if (block->repeats == 0 || too_deep) scope_pass_unopened(st, block);
    else open_repetition(st, block, block->repeats - 1, st.line_number);
}

void macro_invoke(assembler_state& st, macro_def* macro) {
    const char* text = read_word(st, false);
    if (facts_wanted(st)) note_use(st, macro, trovix::symbol_fact::kind::macro, macro->name, std::strlen(macro->name));
    if (!expansion_allowed(st)) return;
    // The arguments are split again in every pass: the line is the same each time.
    const std::size_t mark = arguments_mark(st);
    char copy[LINE_BUFFER_SIZE];
    std::snprintf(copy, sizeof copy, "%s", text);
    text_item* actuals = split_args(st, copy, false);
    if (scope_open(st, macro, actuals, mark)) effect_expansion_opened(st, macro);
    else arguments_release(st, mark);
}

bool macro_next_line(assembler_state& st, char* line_buffer) {
    for (;;) {
        if (!in_expansion(st)) return false;
        const text_item* line = expansion_body_line(st);
        macro_def* macro = st.current_scope->macro;
        if (!line) {
            const long more = expansion_repeats_left(st);
            const int end_line = expansion_end_line(st);
            effect_expansion_closed(st);
            scope_close(st);
            if (macro->is_repeat) {
                st.line_number = end_line;   // the lines after the block go on from there
                if (more > 0) open_repetition(st, macro, more - 1, end_line);
            }
            continue;
        }
        // A block's lines in a file are numbered as they stand there.
        if (macro->first_line > 0) st.line_number = macro->first_line + 1 + expansion_line_no(st);
        M(st).substituting = true;
        const long compared = expand_line(st, line->text, macro, expansion_actuals(st), line_buffer);
        M(st).substituting = false;
        add_expansion_work(st, 1 + static_cast<long>(std::strlen(line_buffer)) / CHARACTERS_PER_WORK +
                           expansion_depth(st) / DEPTH_PER_WORK + compared / FORMALS_PER_WORK);
        expansion_advance(st);
        return true;
    }
}

long expansion_work(assembler_state& st) { return M(st).work_done; }

bool expansion_substituting(assembler_state& st) { return M(st).substituting; }

void add_expansion_work(assembler_state& st, long statements) {
    long& work_done = M(st).work_done;
    work_done += statements;
    if (work_done > work_budget(st)) {
        asm_error_at(st, st.file_name, st.line_number,
                     "macro expansions take more than %ld statements of work in one pass",
                     work_budget(st));
        stop_run(1);
    }
}

std::size_t arguments_mark(assembler_state& st) { return M(st).argument_top; }

void arguments_release(assembler_state& st, std::size_t mark) { M(st).argument_top = mark; }

// Field by field: the argument blocks stay for the next run's arguments.
void macros_reset(assembler_state& st) {
    auto& m = M(st);
    m.free_pool();
    m.argument_top = 0;
    m.macro_table.assign(MACRO_CHAINS, nullptr);
    m.macro_count = 0;
    m.expansions = 0;
    m.work_done = 0;
    m.substituting = false;
}

// Pass 0 starts with an empty macro table and a fresh pool.
void macros_begin_pass0(assembler_state& st) { macros_reset(st); }

void macros_begin_pass(assembler_state& st) {
    auto& m = M(st);
    m.work_done = 0;
    m.expansions = 0;
    m.argument_top = 0;   // no expansion is open when a pass begins
}

void make_macros_part(assembler_state& st) { make_unit_part(st.macros); }
