// Everything the passes share: the one state record, the plain records every subsystem
// passes around, the constant families, and the two non-local exits.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include <trovix/trovix.hpp>

// ---- symbol types and flags (symbol record, value record modes) ----
enum { S_UNDEF = 0, S_USER = 1, S_EXPORTED = 2 };
enum { SYM_GLOBAL = 0x01, SYM_EQU = 0x02, SYM_MULTIDEF = 0x04 };
// Only while the layout list is made: the symbol has a place in the list, whose number its
// value field holds meanwhile (the value is kept in the place and put back).
enum { SYM_LISTED = 0x40 };
// Marked in the last pass when --warn=undefined has named the symbol once.
enum { SYM_WARNED_UNDEFINED = 0x08 };
enum { MODE_EXPORT = -1, MODE_REFER = 0, MODE_DEFINE = 1 };

// ---- area attribute bits ----
enum { AREA_OVR = 4, AREA_ABS = 8, AREA_RAM = 32 };

// ---- relocation flags of the object file ----
enum { RELOC_BYTE = 0x01, RELOC_SYMBOL = 0x02, RELOC_PCREL = 0x04, RELOC_TWO_BYTES = 0x08,
       RELOC_HIGH_BYTE = 0x40 };

// ---- listing forms ----
enum { LIST_NONE = 0, LIST_SOURCE = 1, LIST_ADDRESS = 2, LIST_CODE = 3 };

// ---- value record flag ----
enum { E_EXTERN = 0x01 };

constexpr int NAME_MAX_LEN = 128;        // names are cut to this many characters
constexpr int LINE_BUFFER_SIZE = 1024;   // a source line chunk is at most 1023 characters
constexpr int MAX_INCLUDE_DEPTH = 6;
constexpr int MAX_INCLUDE_PATHS = 10;    // from -I; the source directory comes on top
constexpr int MAX_IF_DEPTH = 10;
constexpr int FILE_NAME_MAX = 4095;      // object and listing names
// The name a source read from standard input ("-") goes by: in messages, the module name and
// the implicit debug records.
constexpr char STDIN_SOURCE_NAME[] = "<stdin>";

struct area_record;
struct macro_def;
struct expansion_scope;
struct debug_file;
struct debug_symbol;

// One user symbol (also a temporary or macro-local label). Allocated zeroed with its name
// stored right behind the record; never freed.
struct symbol {
    symbol* next;          // hash chain, or temporary-label list
    symbol* temp_labels;   // temporary labels scoped by this symbol
    symbol* next_local;    // local list of a macro expansion scope
    area_record* area;     // none for absolute values and undefined names
    char* name;            // points at the storage behind the record
    uint32_t value;        // offset within area, or the absolute value
    uint8_t type;          // S_UNDEF, S_USER, S_EXPORTED
    uint8_t flags;         // SYM_GLOBAL, SYM_EQU, SYM_MULTIDEF
    uint16_t index;        // object index, set while the header is written
};

// A list of texts: a macro's formals, body lines and arguments.
struct text_item {
    text_item* next;
    char* text;            // points at the storage behind the record
};

// One row of the constant built-in tables (directives, area attributes, mnemonics).
struct builtin_row {
    builtin_row* next;     // chain link inside the built-in table
    const char* name;      // lower case
    uint32_t code;         // statement code; for mnemonics class | alternate << 8
    uint32_t value;        // parameter: attribute bits, unit size, base opcode
    uint32_t extra;        // mnemonic operand flags
};
// In a directive row's code: a directive added to the language, whose name a macro or a text
// define may still take (sources that did so stay valid).
constexpr uint32_t BUILTIN_EXTENSION = 1u << 16;

// An area and its location counter state while it is not current.
struct area_record {
    area_record* next;            // the area created before this one
    char name[NAME_MAX_LEN + 1];
    int index;
    uint32_t size;                // saved location (rel) or highest location (abs)
    int32_t saved_drift;
    int flags;
    int data_line;                // for areas named "data": the creating line
    debug_file* debug_files_head;
    debug_file* debug_files_tail;
    debug_file* implicit_debug_files;   // newest first
    debug_file* implicit_cursor;        // the one the last implicit line record went to
    debug_symbol* debug_symbols_head;
    debug_symbol* debug_symbols_tail;
};

// The value of an expression: a number, relative to nothing, an area, or an external symbol.
struct expr_value {
    uint8_t e_mode;        // S_UNDEF (plain number), S_USER, S_EXPORTED
    uint32_t e_flags;      // E_EXTERN: e_base is a symbol
    uint8_t reloc_type;    // 0 or RELOC_HIGH_BYTE
    uint32_t e_value;
    void* e_base;          // area_record*, or symbol* with E_EXTERN; null when absolute
};
inline bool is_relocatable(const expr_value& e) { return (e.e_flags & E_EXTERN) || e.e_base; }
inline area_record* base_area(const expr_value& e) {
    return (e.e_flags & E_EXTERN) ? nullptr : static_cast<area_record*>(e.e_base);
}
inline symbol* base_symbol(const expr_value& e) {
    return (e.e_flags & E_EXTERN) ? static_cast<symbol*>(e.e_base) : nullptr;
}

struct file_closer {
    void operator()(std::FILE* f) const { if (f) std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// Which file a name or stream leads to (see identify_file): two names of one file compare equal.
struct file_identity {
    bool known = false;       // anything to tell the file by
    bool exists = false;
    bool regular = false;
    bool directory = false;
    dev_t dev = 0;            // of the file, or of the folder it would be made in
    ino_t ino = 0;
    std::string leaf;         // a file not made yet: its last component
};

// An output of the run: written to a new file beside its name, renamed over the name when the
// run has succeeded (see output_open).
struct pending_output {
    std::string name;          // the name the output gets
    std::string temp;          // the new file while it is written; empty: written in place
    int slot = -1;             // where the signal handler finds the new file
    bool removable = false;    // a failed run removes the name (not a device, pipe or input)
    // An earlier output under the name, compared with the text as it comes: while they agree
    // nothing is written, and an output found the same to its end is kept and touched.
    int old_fd = -1;
    off_t old_size = 0;
    off_t matched = 0;         // bytes found the same so far
    int temp_fd = -1;          // the new file, once they differ
    bool unchanged = false;    // closed the same as the earlier output
    // Kept in memory instead (a library run's outputs): the text, the run's until taken.
    bool memory = false;
    char* text = nullptr;
    std::size_t text_size = 0;
};

struct include_text;   // an include file as read (source input)

// Where reading stands in the main file or an include file. A reader takes its lines from a
// stream through its block, or straight from a text in memory (an include file, read once),
// which then counts as a block filled to the end of the file.
struct line_reader {
    const char* next;     // first unread byte of the block
    const char* filled;   // end of the filled part of the block
    std::FILE* stream;
    char* block;
    bool at_eof;
    bool open;
};

struct include_entry {
    include_text* file;
    int saved_line_number;        // of the including file
    const char* saved_file_name;  // of the including file
    char name[256];               // the name as written; file_name while this file is read
};

// Thrown by asm_fatal, caught by the per-line loop only: the rest of the statement is abandoned.
struct statement_abort {};
// Immediate stops (bad command line, missing file, data without area, message limit ...):
// caught in main, which removes the outputs and returns the status.
struct run_stop { int status; };

// What the shortcuts did in the last run of the program, for the tests and the bench.
struct shortcut_counts {
    int layout_runs = 0;     // runs of pass 1 and 2 over the layout list of pass 0
};
// What the statements of a line did, for the layout list (util/effects.hpp).
enum class effect_kind : uint8_t {
    statement,          // a statement of code `code` began (-1: a word that names nothing)
    name_read,          // subject: the symbol found; none: the name (text) is not known yet;
                        // EFFECT_TEMPORARY: a temporary label's name
    label,              // subject: the symbol; EFFECT_TEMPORARY
    expansion_opened,   // subject: the macro
    expansion_closed,
    condition,          // value: an .if condition's, its names read since mark
    constant,           // subject: the symbol an equ sets to value, its names read since mark
    block_count,        // a storage block's count, its names read since mark
    area_directive,     // an area directive begins
    area_entered,       // subject: the area an area directive makes current (before it does)
    align,              // .even or .odd (EFFECT_ODD), before the location moves
    location_moved,     // the location moved by what the statement put out
    xbranch,            // code: the class; opcodes; value: the target, its names read since mark
    include,            // an .include begins a file
    include_ended,      // an include file ended (after the includer's line is back)
    implicit_line,      // code: the line of a -g line record
    segment,            // -g: a segment of source begins under text, lines going by text2
    debug_directive,    // code: the directive; subject: its operand text, in the line buffer;
                        // line and file: where it stands, for a message it gives
};

enum : uint8_t { EFFECT_TEMPORARY = 1, EFFECT_ODD = 1, EFFECT_BARE_NAME = 1, EFFECT_IN_EXPANSION = 2 };

struct statement_effect {
    effect_kind kind;
    uint8_t flags;
    int32_t code;
    uint32_t opcodes;          // xbranch: short | long << 8
    std::size_t mark;          // the count of effects handed back in the line before the operand
    const void* subject;
    uint32_t text, text2;      // offsets into the line's texts
    expr_value value;
    area_record* area;         // where the location stood
    uint32_t location;
    int line;                  // debug directive: the line and file messages name
    const char* file;
};

// The effects of the line being read, while pass 0 records the layout list. A line of 1023
// characters reads at most about 512 names; what does not fit is marked, and the list is then
// not made (the runs read the source).
constexpr uint32_t LINE_EFFECTS_MAX = 1024;
constexpr uint32_t LINE_EFFECT_TEXTS = 1 << 16;
struct statement_effects {
    bool wanted = false;
    bool overflow = false;
    bool marked = false;   // the line took a mark: its names read from there on count
    // The statement codes the list holds, by bit, outside expansions and inside them: a
    // statement of one of them has nothing to hand back for its code.
    uint64_t codes_held[2][4] = {};
    uint32_t count = 0;
    uint32_t text_fill = 1;   // texts[0] is an empty text
    std::unique_ptr<statement_effect[]> line;   // LINE_EFFECTS_MAX, made with the run's parts
    std::unique_ptr<char[]> texts;              // LINE_EFFECT_TEXTS: their names and texts
    statement_effect spare;                     // written to when the line is full
};

// The work one pass's expansions may do, in statements, at the least: the budget grows with
// the lines read from files in the pass (128 each), so a long source is never refused for its
// length. A body invoking its macro twice doubles with every level; the run stops rather than
// hang, in about the time a source of a million lines takes.
constexpr long DEFAULT_WORK_LIMIT = 1L << 21;
// Expansions one pass may start, at the least (the budget grows by 4 for every line read from
// files in the pass): each keeps its scope record for the whole run, so a body that doubles
// with every level is stopped before it fills the memory.
constexpr long DEFAULT_EXPANSION_LIMIT = 1L << 20;

// What a unit keeps between the lines of a run beyond the fields of the run's record: owned by
// the run, laid out where only that unit sees it. The parts every line reaches are made with
// the run (make_run_parts) and reached without a test; the others when first needed.
template <class T>
using unit_part = std::unique_ptr<T, void (*)(T*)>;
// For memory from calloc.
struct free_memory {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
inline void make_unit_part(unit_part<T>& part) {
    // Default-initialised: every field has its start value where it is declared, and a plain
    // buffer none, so that the large buffers of a run cost nothing until they are used (a
    // build of many small files runs many short runs).
    part = unit_part<T>(new T, [](T* p) { delete p; });
}
template <class T>
inline T& unit_state(unit_part<T>& part) {
    if (__builtin_expect(!part, 0)) make_unit_part(part);
    return *part;
}
template <class T>
inline T& run_part(unit_part<T>& part) {
#ifndef NDEBUG
    if (!part) __builtin_trap();   // a record used without make_run_parts
#endif
    return *part;
}

struct util_state;
struct run_loop_state;
struct command_line_state;
struct defsym_state;
struct deps_state;
struct diagnostics_state;
struct source_input_state;
struct name_values_state;
struct symbol_index_state;
struct symbol_table_state;
struct local_labels_state;
struct macros_state;
struct defines_state;
struct debug_state;
struct listing_state;
struct layout_record_state;

// The line's code bytes for the listing, and the pending text/relocation record pair (every
// emitted byte goes through them: kept in the record itself).
struct code_records_state {
    static constexpr int LINE_CODE_SIZE = 512;   // the listing shows at most this many bytes of a line
    static constexpr int RECORD_SIZE = 16;       // bytes of a text line, and of a relocation line
    uint8_t line_code[LINE_CODE_SIZE] = {};
    int line_code_fill = 0;
    uint8_t text_buf[RECORD_SIZE] = {};
    int text_fill = 0;
    uint8_t reloc_buf[RECORD_SIZE] = {};
    int reloc_fill = 0;
};

// What a layer asks of the layers above it: given by the run when it makes its parts, so that
// no layer includes one above it. A hook not given does what a record used on its own needs
// (no expansion, no listing).
struct assembler_state;
struct run_hooks {
    // Where a message about a line stands inside the macro expansions being read, with the
    // invocations that led there and, with heading, the trovix form's macro heading (symbols).
    void (*place_in_expansion)(assembler_state& st, const char* file, int line, trovix::diagnostic& d,
                               bool heading) = nullptr;
    // A warning printed inside an expansion costs the expansion's budget (symbols).
    void (*message_work)(assembler_state& st) = nullptr;
    // The next line of the expansion being read into the buffer; false at its end (symbols).
    bool (*expansion_line)(assembler_state& st, char* buffer) = nullptr;
    // Bytes of source the name index may expect compiler-made names from (symbols).
    void (*source_bytes)(assembler_state& st, std::size_t bytes) = nullptr;
    // A name operand's value: the name read from the cursor after its first character, and
    // one found by the one-scan reader at [name, name_end), the cursor going to end (symbols).
    void (*eval_name)(assembler_state& st, expr_value* rec, int first) = nullptr;
    bool (*name_term)(assembler_state& st, expr_value* rec, const char* name, const char* name_end,
                      const char* end) = nullptr;
    // What the end of an include file does to the areas, the debug records and the record of
    // pass 0 (statements).
    void (*include_ended)(assembler_state& st) = nullptr;
    // The line in the buffer listed, in the last pass: a macro definition lists its own lines
    // (output).
    void (*list_line)(assembler_state& st) = nullptr;
};

struct assembler_state {
    // Each unit's own part. First, so that it goes last: the streams below are closed
    // before the buffers they were given (in the parts) are freed.
    unit_part<util_state> util{nullptr, nullptr};
    unit_part<run_loop_state> run_loop{nullptr, nullptr};
    unit_part<command_line_state> command_line{nullptr, nullptr};
    unit_part<defsym_state> defsym{nullptr, nullptr};
    unit_part<deps_state> deps{nullptr, nullptr};
    unit_part<diagnostics_state> diagnostics{nullptr, nullptr};
    unit_part<source_input_state> source_input{nullptr, nullptr};
    unit_part<name_values_state> name_values{nullptr, nullptr};
    unit_part<symbol_index_state> symbol_index{nullptr, nullptr};
    unit_part<symbol_table_state> symbol_table{nullptr, nullptr};
    unit_part<local_labels_state> local_labels{nullptr, nullptr};
    unit_part<macros_state> macros{nullptr, nullptr};
    unit_part<defines_state> defines{nullptr, nullptr};
    unit_part<debug_state> debug{nullptr, nullptr};
    unit_part<listing_state> listing{nullptr, nullptr};
    unit_part<layout_record_state> layout_record{nullptr, nullptr};

    int pass = 0;                  // 0..3; diagnostics print only in the last
    int pass1_repeats = 0;
    int prev_long_branch_count = 0;
    int long_branch_count = 0;     // long xcall/xjmp forms chosen in this pass
    int debug_info = 0;            // number of -g options
    bool no_dummy_text = false;    // -n
    bool case_fold = false;        // -c
    std::vector<std::string> include_paths;   // each ends with a separator
    std::string source_name;
    bool source_is_stdin = false;      // the file argument "-": read from standard input
    file_identity source_identity;     // of the source as opened
    std::string object_name;
    std::string listing_name;
    char module_name[NAME_MAX_LEN + 1] = {};
    file_ptr source_file, object_file, listing_file;
    std::string program_name;

    // source input
    char line_buffer[LINE_BUFFER_SIZE] = {};
    // 0: the main file; 1 + depth: the include file at that depth of the include stack.
    line_reader readers[1 + MAX_INCLUDE_DEPTH] = {};
    // The physical line was longer than LINE_BUFFER_SIZE - 1 characters: the buffer holds its
    // start, the rest was skipped. Whoever takes the line clears it.
    bool line_too_long = false;
    int line_number = 0;
    long source_lines = 0;         // lines read from files in this pass (not from expansions)
    const char* file_name = "";
    int include_depth = -1;
    include_entry include_stack[MAX_INCLUDE_DEPTH] = {};
    int include_count = 0;
    bool include_area_switched = false;
    area_record* include_restore_area = nullptr;
    char line_file_text[FILE_NAME_MAX + 1] = {};

    // diagnostics
    int error_count = 0;
    int message_count = 0;
    // how messages look and which warnings are given (--message-format, --warn, --no-warn,
    // --fatal-warnings)
    bool gnu_messages = false;
    bool warn_range = false;
    bool warn_undefined = false;
    bool no_warn = false;
    bool no_warn_text_data = false;   // --no-warn=text-data: data in the area text
    // --debug-prefix-map OLD=NEW, in the order given: the start of a path in a debug file
    // record replaced (the longest OLD that matches).
    std::vector<std::pair<std::string, std::string>> debug_prefix_maps;
    std::vector<std::string> bad_prefix_maps;   // options without their '=', for start-up
    bool fatal_warnings = false;
    std::string bad_message_option;   // the first such option with a value refused, as given

    // listing
    int listing_form = LIST_NONE;
    uint32_t listing_address = 0;

    int macro_instr_count = 0;
    bool large_model = false;
    // conditional assembly
    int if_depth = 0;
    int if_skip = 0;
    int if_cond[MAX_IF_DEPTH + 1] = {};
    int if_saved_skip[MAX_IF_DEPTH + 1] = {};
    // What each .ifdef and .ifndef found in pass 0, in the order met, with the line it stood
    // on: every later pass takes the same branch (see ifdef_directive).
    struct ifdef_decision { int line; bool defined; };
    std::vector<ifdef_decision> ifdef_decisions;
    std::size_t ifdef_next = 0;    // the next one in this pass

    // areas and the location counter
    area_record* area_list = nullptr;
    symbol* dot = nullptr;
    int32_t label_drift = 0;
    uint32_t area_switches = 0;   // areas made current in the run, for the layout list
    // Messages printed in whichever pass they arise (not only in the last), so far.
    uint32_t messages_of_any_pass = 0;

    // sections and literals: null, SECTION_PENDING, or the opening label
    symbol* open_section = nullptr;
    symbol* open_literal = nullptr;

    // lexer
    const char* cursor = "";   // numbers without a prefix or suffix are decimal
    char word_buffer[4096] = {};   // read_word's result, good until the next word is read

    // scopes
    symbol* temp_scope = nullptr;
    // Symbol records made so far (global, macro-local, markers, temporary labels): a name found
    // once is found as the same record again until another is made.
    uint64_t names_made = 0;
    expansion_scope* current_scope = nullptr;
    expansion_scope* root_scope = nullptr;   // the source's own lines: no expansion

    // Outputs kept in memory (none written), and texts read in the place of files.
    bool memory_outputs = false;
    const trovix::sources* sources = nullptr;
    // What a caller asked of the run besides its outputs: the facts of the last pass kept
    // (facts.hpp), and a flag another thread sets to stop the run at its next line.
    struct facts_state* facts = nullptr;
    bool facts_now = false;   // facts are kept, and this is the last pass
    const std::atomic<bool>* cancel = nullptr;
    bool cancelled = false;   // the run stopped for it

    run_hooks hooks;

    // Where the run's messages go; none: printed in the form asked for.
    std::function<void(const trovix::diagnostic&)> on_diagnostic;

    // the outputs as they are written (the streams above write their new files)
    pending_output object_output, listing_output;

    // the pass shortcuts, and how far expansions may go
    bool shortcuts_enabled = true;      // off: --plain-passes (the suite runs both ways)
    bool layout_enabled = true;    // off: every run reads the source (the tests compare)
    shortcut_counts shortcut_stats;
    statement_effects effects;
    // Every message call and every name read counts: a value read at start-up tells by it
    // whether it named anything.
    uint32_t line_effects = 0;
    bool macro_named_like_builtin = false;   // some macro is named like a mnemonic or directive
    long work_limit = DEFAULT_WORK_LIMIT;
    long expansion_limit = DEFAULT_EXPANSION_LIMIT;

    code_records_state code;
};

// The target's byte order.
struct processor_record {
    int32_t high_first;     // nonzero: most significant byte first
};
inline constexpr processor_record processor = {1};

// Whether the line being read comes from a macro expansion (or a repetition).
// A caller that no longer wants the run (an editor with a newer text) stops it: called where
// the reading of the source takes a step that is rare beside its lines.
inline void stop_if_cancelled(assembler_state& st) {
    if (__builtin_expect(st.cancel != nullptr, 0) && st.cancel->load(std::memory_order_relaxed)) {
        st.cancelled = true;
        throw run_stop{1};
    }
}

inline bool in_expansion(const assembler_state& st) {
    return st.current_scope && st.current_scope != st.root_scope;
}

// The "opened but no label yet" value of open_section and open_literal: only ever compared,
// never written through.
inline const symbol section_pending_marker{};
#define SECTION_PENDING (const_cast<symbol*>(&section_pending_marker))
