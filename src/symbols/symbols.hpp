// Names: the built-in and user symbol tables, temporary and macro-local labels with the
// expansion scopes, text defines, and macros.
#pragma once

#include <cstddef>
#include <cstdint>
#include "../util/run_state.hpp"

// Statement codes of the directive rows (mnemonics use 60..79).
enum {
    DIR_ATTRIBUTE = 12,
    DIR_BYTE = 5, DIR_WORD = 6, DIR_ASCII = 7, DIR_ASCIZ = 8, DIR_BLK = 9, DIR_INCLUDE = 10,
    DIR_AREA = 11, DIR_EXPORT = 14, DIR_IF = 18, DIR_ELSE = 19, DIR_ENDIF = 20,
    DIR_EVEN = 21, DIR_ODD = 22, DIR_ORG = 24, DIR_MODULE = 25, DIR_TEXT = 30, DIR_DATA = 31,
    DIR_LINE = 32, DIR_DF = 33,
    // extensions of the language (a macro may take their names)
    DIR_IFDEF = 26, DIR_IFNDEF = 27, DIR_ERROR = 28, DIR_WARNING = 29, DIR_REPT = 34,
    DIR_ENDR = 35,
    DIR_DBFILE = 100, DIR_DBLINE = 101, DIR_DBFUNC = 102, DIR_DBSYM = 103, DIR_DBSTACK = 104,
    DIR_DBSTRUCT = 105, DIR_DBUNION = 106, DIR_DBFIELD = 107, DIR_DBEND = 109,
    DIR_MACRO = 110, DIR_LONG = 111, DIR_DEFINE = 114, DIR_CPU = 115, DIR_DSU = 116,
    DIR_DWL = 117, DIR_SECTION = 130, DIR_ENDSECTION = 131, DIR_LITERAL = 132,
    DIR_ENDLITERAL = 133,
};

// ---- areas ----
area_record* new_area(assembler_state& st, const char* name, int flags);   // linked at the head of area_list

// ---- symbol table ----
unsigned name_hash(assembler_state& st, const char* name, unsigned mask);   // at most 128 characters, folded under -c
const char* lower_name(assembler_state& st, const char* name);              // shared buffer, first 128 characters
// The built-in names from the rows of the directives and the mnemonics (each ending with a
// row without a name), and the implicit area and location counter.
void load_builtins(assembler_state& st, const builtin_row* directive_rows, const builtin_row* mnemonic_rows);
builtin_row* builtin_find(assembler_state& st, const char* name);
// A built-in name that no macro or define may take (every one but the extensions').
bool builtin_reserved(assembler_state& st, const char* name);
symbol* symbol_enter(assembler_state& st, const char* name, int mode);
symbol* symbol_find(assembler_state& st, const char* name);
symbol* symbol_resolve(assembler_state& st, const char* name, int mode);
// Whether the name is, at this point of the pass, a symbol given a value (a label or an equ,
// also a macro-local or temporary label in scope), a text define or a macro. Makes nothing.
bool name_is_defined(assembler_state& st, const char* name);
area_record* area_find(assembler_state& st, const char* name);
// Compiler-made names are a short prefix and a serial number (L1, K17): their key is the
// prefix folded and packed, the number, and which prefix letters are written in lower case.
struct serial_key { uint64_t prefix; uint32_t number; uint32_t case_mask; };
// The key of the name in [name, end), which also ends at a NUL; false for other names.
bool serial_of(const char* name, const char* end, serial_key* key);
// The record symbol_find would give for a serial name, when its slot can tell (answered);
// otherwise the caller asks symbol_find.
symbol* serial_find(assembler_state& st, const serial_key& key, bool* answered);
// Text of this many bytes is read for the first time (the source, an include file): room for
// the serial names it may make.
void serial_names_expected(assembler_state& st, std::size_t source_bytes);
void close_symbols(assembler_state& st);
int count_header_symbols(assembler_state& st);
// The object header's symbol lines, each through the writer given.
using symbol_line_writer = void (*)(assembler_state& st, const symbol* sym);
int write_ref_symbols(assembler_state& st, symbol_line_writer write);                               // returns the number written
int write_area_symbols(assembler_state& st, int first_index, area_record* area,
                       symbol_line_writer write);  // returns the next free index
// Allocates a zeroed symbol record with its name (cut to 128 characters) from alloc_or_die.
symbol* new_symbol(assembler_state& st, const char* name);
// Every symbol record of the tables and the temporary labels, in the order they were made;
// every macro-local label and marker of the expansions, in the order they were made.
void walk_symbol_records(assembler_state& st, void (*visit)(assembler_state&, symbol*));
void walk_local_labels(assembler_state& st, void (*visit)(assembler_state&, symbol*));
std::size_t local_label_count(assembler_state& st);
void symbols_reset(assembler_state& st);

// ---- temporary and macro-local labels, expansion scopes ----
symbol* temp_label_resolve(assembler_state& st, symbol* owner, const char* name, bool define);
// The owner of temporary labels named now: in an expansion its marker when it has no label
// of its own yet.
symbol* temp_owner(assembler_state& st);
symbol* local_define(assembler_state& st, const char* name);
symbol* local_find(assembler_state& st, const char* name);
symbol* outer_temp_find(assembler_state& st, const char* name);
// Found without making or reporting anything: a macro-local label of the open expansions; a
// temporary label of the current owner.
symbol* local_lookup(assembler_state& st, const char* name);
symbol* temp_label_lookup(assembler_state& st, const char* name);
void scopes_begin_pass(assembler_state& st, int pass);
// Opens the next expansion of the macro (pass 0: a new node) with its arguments, which live
// until it closes; null when no recorded node is left (the arguments are then given back).
expansion_scope* scope_open(assembler_state& st, macro_def* macro, struct text_item* actuals, std::size_t arguments_mark);
void scope_close(assembler_state& st);
// In an expansion of a macro (not only of .rept blocks): names are the expansion's own.
bool in_label_scope(assembler_state& st);
// The next recorded expansion at this level, in passes after 0 (null when none is left); the
// step past one that is not opened (a block repeated 0 times).
expansion_scope* scope_next_recorded(assembler_state& st);
void scope_pass_unopened(assembler_state& st, macro_def* macro);
// Of the expansion being read: how many more times its block is repeated after this time,
// and the line the repetitions end on.
void expansion_set_repeats(assembler_state& st, long more, int end_line);
long expansion_repeats_left(assembler_state& st);
int expansion_end_line(assembler_state& st);
// The expansions open, for messages: the macro read at a level (1 .. expansion_depth()) and
// its body lines produced so far; whether the innermost one's next line is being substituted
// (its position is then one more).
const macro_def* expansion_macro_at(assembler_state& st, int level, int* line_no);
bool expansion_substituting(assembler_state& st);
// The expansion being read: its next body line (none at its end), the step past that line,
// and its arguments.
const struct text_item* expansion_body_line(assembler_state& st);
void expansion_advance(assembler_state& st);
const struct text_item* expansion_actuals(assembler_state& st);
const char* expansion_macro_name(assembler_state& st);
int expansion_line_no(assembler_state& st);

// ---- text defines ----
void define_statement(assembler_state& st);
bool define_expand(assembler_state& st, char* buffer, std::size_t size);
bool any_defines(assembler_state& st);   // false while no define exists: define_expand would change nothing
bool define_exists(assembler_state& st, const char* name);
void defines_reset(assembler_state& st);

// ---- macros ----
struct macro_def {
    macro_def* next;
    text_item* body;
    text_item* formals;
    char* name;
    // A .rept block: its lines, expanded `repeats` times as pass 0 counted them, each time in
    // the scope around the block (its labels are the enclosing scope's, as if written out).
    bool is_repeat;
    long repeats;
    int first_line;        // of the .rept in its file; 0: the lines keep the line they got
    // Where a macro was defined, for the messages about its lines: the file as it was opened,
    // and the line of .macro (body line n stands n lines below it); 0: not known (defined in an
    // expansion, or a body line was too long to keep).
    const char* def_file;
    int def_line;
};
void* pool_alloc(assembler_state& st, std::size_t size);
// The arguments of open expansions: taken from a stack that is given back when they close.
std::size_t arguments_mark(assembler_state& st);
void arguments_release(assembler_state& st, std::size_t mark);
macro_def* macro_find(assembler_state& st, const char* name);
macro_def* macro_create(assembler_state& st, const char* name);
void macro_define(assembler_state& st, bool check_builtin);
void macro_invoke(assembler_state& st, macro_def* macro);
// .rept COUNT, cursor after the word: reads its block up to the matching .endr and expands it.
void repeat_directive(assembler_state& st);
bool macro_next_line(assembler_state& st, char* line_buffer);
void macros_reset(assembler_state& st);

// One macro expansion: recorded in pass 0 as a node of the scope tree, replayed node by node
// in later passes so that every expansion finds its own labels again. Only what the later
// passes need lives here for the run; what an expansion needs while it is read (its place in
// the body, its arguments) is kept per level of nesting (expansion_frame, local_labels.cpp).
// The enclosing expansion and the nesting depth are those of the open expansions, which
// the levels of nesting keep (expansion_depth).
struct expansion_scope {
    expansion_scope* first_child;
    expansion_scope* next_sibling;
    macro_def* macro;
    symbol* locals;                  // linked through next_local; the marker symbol first
    uint32_t local_count;            // labels and marker in the list
};
int expansion_depth(assembler_state& st);               // of the expansion being read; 0 outside expansions
// A name in an expansion is looked up through every enclosing expansion, so the nesting
// depth multiplies the cost of each expanded line; recursion deeper than this is runaway.
constexpr int MAX_EXPANSION_DEPTH = 64;
// A zeroed symbol record with its name, from the macro pool.
symbol* pool_symbol(assembler_state& st, const char* name);
void macros_begin_pass0(assembler_state& st);
// Every pass: the budgets of expansions and work start again.
void macros_begin_pass(assembler_state& st);
// The work one pass's expansions may do, in statements, at the least: the budget grows with
// the lines read from files in the pass (128 each), so a long source is never refused for its
// length. A body invoking its macro twice doubles with every level; the run stops rather than
// hang, in about the time a source of a million lines takes.
// Adds what a statement of an expansion cost to the pass's work; past the budget the run stops.
void add_expansion_work(assembler_state& st, long statements);
long expansion_work(assembler_state& st);   // of the pass so far
// What a statement of an expansion costs beyond its line, in statements as most lines cost
// them: unwinding a fatal error, printing a warning.
constexpr long ABANDONED_STATEMENT_WORK = 32;
constexpr long WARNING_WORK = 16;
// Expansions one pass may start, at the least (the budget grows by 4 for every line read from
// files in the pass): each keeps its scope record for the whole run, so a body that doubles
// with every level is stopped before it fills the memory.
void scopes_reset(assembler_state& st);

// The parts of the symbol units that every line reaches, made with the run.
void make_symbol_index_part(assembler_state& st);
void make_symbol_table_part(assembler_state& st);
void make_local_labels_part(assembler_state& st);
void make_macros_part(assembler_state& st);
void make_defines_part(assembler_state& st);

// ---- messages inside expansions (the run's hooks for the messages) ----
// Where a message about the line being read (file not null) stands inside the expansions, with
// the invocations that led there; with heading, the macro and line the trovix form heads it with.
void place_in_expansion(assembler_state& st, const char* file, int line, trovix::diagnostic& d,
                        bool heading);
// What a warning printed inside an expansion costs its budget.
void expansion_message_work(assembler_state& st);

// ---- name operands (the evaluator's hooks) ----
// A name operand read as eval_expr reads it from pass 1 on, outside expansions and defines:
// its value, and the record it settled on (null for none). take_name_value is that read
// of a record found before.
symbol* read_name_value(assembler_state& st, expr_value* rec, const char* name);
void take_name_value(assembler_state& st, expr_value* rec, symbol* sym);
// A name operand read from the cursor after its first character; one found by the one-scan
// reader at [name, name_end), the cursor going to end.
void eval_name(assembler_state& st, expr_value* rec, int first);
bool name_term(assembler_state& st, expr_value* rec, const char* name, const char* name_end, const char* end);
void expr_reset(assembler_state& st);
void make_name_values_part(assembler_state& st);
