// Debug records: the compiler's debug directives collected in pass 2, the -g line records built
// in pass 1, and their debug lines in the object file head. The assembler does not interpret
// the descriptions; it keeps them in lists hung off the areas and copies them out in order.
#include "output.hpp"

#include <cstring>

#include "../util/diagnostics.hpp"
#include "../util/files.hpp"
#include "../util/source.hpp"
#include "../expr/expr.hpp"
#include "../util/effects.hpp"
#include "../symbols/symbols.hpp"
#include "../util/util.hpp"
#include "../util/ascii.hpp"

constexpr int DEBUG_TYPE_MAX = 132;   // type words; names, labels and values are NAME_MAX_LEN

struct debug_line {
    debug_line* next;
    uint32_t address;
    uint32_t line;
};

struct debug_field {
    debug_field* next;
    char* text;
};

struct debug_struct {
    debug_struct* next;
    debug_field* fields_head;
    debug_field* fields_tail;
    int is_struct;                    // 1 for .dbstruct, 0 for .dbunion
    char* name;                       // everything after the number
};

struct debug_symbol {
    debug_symbol* next;
    symbol* sym;                      // kinds e and s
    int32_t number;                   // kinds l and r
    char kind;
    char type[DEBUG_TYPE_MAX + 1];
    char name[NAME_MAX_LEN + 1];
};

struct debug_function {
    debug_function* next;
    debug_line* lines_head;
    debug_line* lines_tail;
    debug_line* cursor;               // implicit lines: the record the last search ended on
    uint32_t address;
    char kind;
    char* stack;                      // text of .dbstack, or none
    debug_symbol* symbols_head;
    debug_symbol* symbols_tail;
    debug_struct* structs_head;
    debug_struct* structs_tail;
    char type[DEBUG_TYPE_MAX + 1];
    char name[NAME_MAX_LEN + 1];
};

struct debug_file {
    debug_file* next;
    debug_function* functions_head;
    debug_function* functions_tail;
    debug_struct* structs_head;
    debug_struct* structs_tail;
    char* name;
    int segment;                      // implicit files: the segment of source it was begun in
    debug_file* newer;                // implicit files: the one begun after it in its area
};

namespace {

// Line records come one per instruction with -g: they are handed out from blocks of many.
constexpr std::size_t LINE_RECORDS_PER_BLOCK = 1024;

}  // namespace

struct debug_state {
    // The directives' current owners; never reset between passes, only for a new run.
    debug_file* current_file = nullptr;
    debug_function* current_function = nullptr;
    debug_struct* current_struct = nullptr;
    // The -g line record found last, and the function it belongs to: a record is only a
    // starting point for a search in its own list.
    // The stretches of source between the starts and ends of include files, counted from 0 in
    // every run of pass 1; the same source gives the same sequence in every run.
    int segment = 0;
    bool directives_met = false;   // a debug directive was read: pass 2 must read the source
    // The block line records are handed out from, and how many of it are taken.
    debug_line* line_block = nullptr;
    std::size_t line_block_used = LINE_RECORDS_PER_BLOCK;
};

namespace {

debug_state& D(assembler_state& st) { return run_part(st.debug); }

debug_line* new_line_record(assembler_state& st) {
    auto& d = D(st);
    if (d.line_block_used == LINE_RECORDS_PER_BLOCK) {
        d.line_block = static_cast<debug_line*>(
            alloc_or_die(st, LINE_RECORDS_PER_BLOCK * sizeof(debug_line)));
        d.line_block_used = 0;
    }
    return &d.line_block[d.line_block_used++];
}

// "dbline LINE ADDRESS\n", the numbers in upper-case hexadecimal as %X writes them, into text
// (room for 32 characters); returns its length.
std::size_t format_line_record(char* text, const debug_line* l) {
    std::memcpy(text, "dbline ", 7);
    std::size_t at = 7;
    for (uint32_t value : {l->line, l->address}) {
        char digits[8];
        int n = 0;
        do {
            digits[n++] = "0123456789ABCDEF"[value & 0xF];
            value >>= 4;
        } while (value);
        while (n) text[at++] = digits[--n];
        text[at++] = ' ';
    }
    text[at - 1] = '\n';
    return at;
}

// A function's line records, a block of them at a time.
void write_line_records(std::FILE* out, const debug_line* l) {
    char block[4096];
    std::size_t fill = 0;
    for (; l; l = l->next) {
        if (fill > sizeof block - 32) {
            std::fwrite(block, 1, fill, out);
            fill = 0;
        }
        fill += format_line_record(block + fill, l);
    }
    if (fill) std::fwrite(block, 1, fill, out);
}

template <typename T>
T* new_record(assembler_state& st) {
    return static_cast<T*>(alloc_or_die(st, sizeof(T)));
}

template <typename T>
void append(T*& head, T*& tail, T* rec) {
    if (tail) tail->next = rec;
    else head = rec;
    tail = rec;
}

// A decimal number as the compiler writes it: an optional sign and digits; anything else
// stops it, and text without digits gives 0. Wraps instead of overflowing.
int32_t decimal_value(const char* text) {
    bool negative = false;
    if (*text == '-' || *text == '+') negative = *text++ == '-';
    uint32_t n = 0;
    for (; *text >= '0' && *text <= '9'; ++text) n = n * 10 + static_cast<uint32_t>(*text - '0');
    return static_cast<int32_t>(negative ? 0u - n : n);
}

uint32_t location(assembler_state& st) { return st.dot->value; }
area_record* current_area(assembler_state& st) { return st.dot ? st.dot->area : nullptr; }

void dbfile(assembler_state& st) {
    auto& d = D(st);
    const char* name = read_word(st, true);
    area_record* area = current_area(st);
    if (!area) return;   // the statement processor has already stopped the run
    debug_file* last = area->debug_files_tail;
    if (last && same_ignoring_case(last->name, name)) {
        d.current_file = last;
        return;
    }
    auto* file = new_record<debug_file>(st);
    file->name = copy_text(st, name);
    append(area->debug_files_head, area->debug_files_tail, file);
    d.current_file = file;
}

void dbline(assembler_state& st) {
    auto& d = D(st);
    int32_t number = decimal_value(read_word(st, true));
    if (!d.current_function) return;
    auto* rec = new_line_record(st);
    rec->line = static_cast<uint32_t>(number);
    rec->address = location(st);
    append(d.current_function->lines_head, d.current_function->lines_tail, rec);
}

void dbfunc(assembler_state& st) {
    auto& d = D(st);
    char kind = static_cast<char>(skip_blanks(st));
    char name[NAME_MAX_LEN + 1], label[NAME_MAX_LEN + 1], type[DEBUG_TYPE_MAX + 1];
    read_field(st, name, NAME_MAX_LEN);
    read_field(st, label, NAME_MAX_LEN);
    read_field(st, type, DEBUG_TYPE_MAX);
    if (!d.current_file) return;
    auto* fn = new_record<debug_function>(st);
    fn->kind = kind;
    fn->address = location(st);
    std::memcpy(fn->name, name, sizeof name);
    std::memcpy(fn->type, type, sizeof type);
    append(d.current_file->functions_head, d.current_file->functions_tail, fn);
    d.current_function = fn;
}

void dbsym(assembler_state& st) {
    auto& d = D(st);
    char kind = static_cast<char>(skip_blanks(st));
    char name[NAME_MAX_LEN + 1], value[NAME_MAX_LEN + 1], type[DEBUG_TYPE_MAX + 1];
    read_field(st, name, NAME_MAX_LEN);
    read_field(st, value, NAME_MAX_LEN);
    read_field(st, type, DEBUG_TYPE_MAX);
    symbol* sym = nullptr;
    if (kind == 'e' || kind == 's') {
        // The symbol is looked up first and its area examined only when it was found.
        sym = symbol_resolve(st, value, MODE_REFER);
        if (!sym) report_internal_error(st, "sym", "..\\debug", 158);
        if (!sym->area) report_internal_error(st, "ap", "..\\debug", 159);
    } else if (kind == 'l' || kind == 'r') {
        if (!d.current_function) return;
    } else {
        return;
    }
    auto* rec = new_record<debug_symbol>(st);
    rec->kind = kind;
    std::memcpy(rec->name, name, sizeof name);
    std::memcpy(rec->type, type, sizeof type);
    if (sym) {
        rec->sym = sym;
        append(sym->area->debug_symbols_head, sym->area->debug_symbols_tail, rec);
    } else {
        rec->number = decimal_value(value);
        append(d.current_function->symbols_head, d.current_function->symbols_tail, rec);
    }
}

void dbstack(assembler_state& st) {
    auto& d = D(st);
    const char* text = read_word(st, false);
    if (d.current_function) d.current_function->stack = copy_text(st, text);
}

// The name text is everything after the digits, the separating blank included.
void dbstruct(assembler_state& st, int is_struct) {
    auto& d = D(st);
    const char* text = read_word(st, false);
    int32_t number = decimal_value(text);
    const char* name = text;
    while (*name >= '0' && *name <= '9') ++name;
    auto* rec = new_record<debug_struct>(st);
    rec->is_struct = is_struct;
    rec->name = copy_text(st, name);
    if (number > 0) {
        if (d.current_function)
            append(d.current_function->structs_head, d.current_function->structs_tail, rec);
    } else if (d.current_file) {
        append(d.current_file->structs_head, d.current_file->structs_tail, rec);
    }
    d.current_struct = rec;   // also when no owner takes it: its fields are then never written
}

void dbfield(assembler_state& st) {
    auto& d = D(st);
    const char* text = read_word(st, false);
    if (!d.current_struct) return;
    auto* rec = new_record<debug_field>(st);
    rec->text = copy_text(st, text);
    append(d.current_struct->fields_head, d.current_struct->fields_tail, rec);
}

void dbend(assembler_state& st) {
    auto& d = D(st);
    read_word(st, false);
    if (d.current_struct) d.current_struct = nullptr;
    else d.current_function = nullptr;
}

// ---- writer ----

void write_struct(std::FILE* out, const debug_struct* st) {
    std::fprintf(out, "db%s%s\n", st->is_struct ? "struct" : "union", st->name);
    for (const debug_field* f = st->fields_head; f; f = f->next)
        std::fprintf(out, "dbfield %s\n", f->text);
    std::fputs("dbend\n", out);
}

void write_symbol(std::FILE* out, const debug_symbol* s) {
    std::fprintf(out, "dbsym %c %s ", s->kind, s->name);
    std::fprintf(out, "%X", s->sym ? s->sym->value : static_cast<uint32_t>(s->number));
    std::fprintf(out, " %.*s\n", DEBUG_TYPE_MAX, s->type);
}

// The path with the longest --debug-prefix-map OLD that begins it replaced by NEW, so that the
// same sources built in two folders give the same object.
void write_path(assembler_state& st, std::FILE* out, const char* path) {
    const std::pair<std::string, std::string>* best = nullptr;
    for (const auto& map : st.debug_prefix_maps)
        if (std::strncmp(path, map.first.c_str(), map.first.size()) == 0 &&
            (!best || map.first.size() > best->first.size()))
            best = &map;
    if (best) {
        std::fputs(best->second.c_str(), out);
        path += best->first.size();
    }
    std::fputs(path, out);
}

void write_file(assembler_state& st, std::FILE* out, const debug_file* file) {
    std::fputs("dbfile ", out);
    write_path(st, out, file->name);
    std::fputc('\n', out);
    for (const debug_struct* st = file->structs_head; st; st = st->next) write_struct(out, st);
    for (const debug_function* fn = file->functions_head; fn; fn = fn->next) {
        std::fprintf(out, "dbfunc %c %s %X %.*s\n", fn->kind, fn->name, fn->address,
                     DEBUG_TYPE_MAX, fn->type);
        if (fn->stack) std::fprintf(out, "dbstack %s\n", fn->stack);
        for (const debug_struct* st = fn->structs_head; st; st = st->next) write_struct(out, st);
        for (const debug_symbol* s = fn->symbols_head; s; s = s->next) write_symbol(out, s);
        write_line_records(out, fn->lines_head);
    }
}

}  // namespace

void debug_directive(assembler_state& st, int code) {
    // Only pass 2 builds records: it runs once, so every directive makes its record once.
    D(st).directives_met = true;
    if (st.pass != 2) {
        effect_debug_directive(st, code, st.cursor);
        read_word(st, false);
        return;
    }
    switch (code) {
    case DIR_DBFILE:   dbfile(st);    break;
    case DIR_DBLINE:   dbline(st);    break;
    case DIR_DBFUNC:   dbfunc(st);    break;
    case DIR_DBSYM:    dbsym(st);     break;
    case DIR_DBSTACK:  dbstack(st);   break;
    case DIR_DBSTRUCT: dbstruct(st, 1); break;
    case DIR_DBUNION:  dbstruct(st, 0); break;
    case DIR_DBFIELD:  dbfield(st);   break;
    case DIR_DBEND:    dbend(st);     break;
    default:           read_word(st, false); break;   // 108 has no directive
    }
}

void debug_begin_pass(assembler_state& st) { D(st).segment = 0; }

bool debug_directives_met(assembler_state& st) { return D(st).directives_met; }

void debug_implicit_segment(assembler_state& st, const char* name) {
    ++D(st).segment;
    if (st.pass1_repeats == 0) debug_implicit_file(st, name);
}

// A new implicit file for each segment of source read in the first run of pass 1; the
// directives' current file and function are left alone.
void debug_implicit_file(assembler_state& st, const char* name) {
    auto& d = D(st);
    area_record* area = current_area(st);
    if (!area) return;
    auto* fn = new_record<debug_function>(st);
    fn->kind = '0';
    fn->name[0] = '?';
    fn->type[0] = 'I';
    fn->address = location(st);
    auto* file = new_record<debug_file>(st);
    file->name = copy_text(st, name);
    file->segment = d.segment;
    file->functions_head = file->functions_tail = fn;
    file->next = area->implicit_debug_files;
    if (file->next) file->next->newer = file;
    area->implicit_debug_files = file;
}

// Records only ever grow in line number, so a search for a line can stop at the first larger
// one. A repeated run of pass 1 makes no new files: it updates the record the first run filed
// the line under, the area's newest one begun no later than the segment being read, so the
// lines of one file never land under another's name.
void debug_implicit_line(assembler_state& st, int line) {
    area_record* area = current_area(st);
    if (!area) return;
    if (!area->implicit_debug_files) debug_implicit_file(st, st.file_name);
    const int segment = D(st).segment;
    // The file is the area's newest begun no later than the segment being read. Segments only
    // grow within a run, so the search goes on from where the last one ended, toward the
    // newer files; a new run (or the first line) starts it from the newest.
    debug_file* file = area->implicit_cursor;
    if (!file || file->segment > segment) {
        file = area->implicit_debug_files;
        while (file->segment > segment && file->next) file = file->next;
        if (file->segment > segment) return;
    } else {
        while (file->newer && file->newer->segment <= segment) file = file->newer;
    }
    area->implicit_cursor = file;
    debug_function* fn = file->functions_head;
    const uint32_t wanted = static_cast<uint32_t>(line);
    if (!fn->lines_tail || fn->lines_tail->line < wanted) {
        auto* rec = new_line_record(st);
        rec->line = wanted;
        rec->address = location(st);
        append(fn->lines_head, fn->lines_tail, rec);
        return;
    }
    // Lines are filed in increasing order: the newest is the one an expansion's second
    // instruction names again.
    if (fn->lines_tail->line == wanted) {
        fn->lines_tail->address = location(st);
        return;
    }
    debug_line* rec = fn->lines_head;
    // Each area's lines are searched on from where its last search ended (the areas of one
    // run take turns).
    if (fn->cursor && fn->cursor->line < wanted) rec = fn->cursor;
    while (rec && rec->line < wanted) rec = rec->next;
    if (!rec || rec->line != wanted) return;
    rec->address = location(st);
    fn->cursor = rec;
}

void debug_instruction_line(assembler_state& st) {
    // Inside one expansion only the first two instructions get a debug line of their own.
    if (st.debug_info == 0 || st.macro_instr_count > 1) return;
    if (st.pass == 1) debug_implicit_line(st, st.line_number);
    else effect_implicit_line(st, st.line_number);   // for the runs that replay pass 0
}

void write_area_debug(assembler_state& st, area_record* area) {
    std::FILE* out = st.object_file.get();
    for (const debug_file* f = area->debug_files_head; f; f = f->next) write_file(st, out, f);
    for (const debug_file* f = area->implicit_debug_files; f; f = f->next) write_file(st, out, f);
    for (const debug_symbol* s = area->debug_symbols_head; s; s = s->next) write_symbol(out, s);
}

void debug_reset(assembler_state& st) { D(st) = debug_state{}; }

void make_debug_part(assembler_state& st) { make_unit_part(st.debug); }
