// The language's words as the editor shows them. The names follow the assembler's built-in
// tables (the mnemonic rows, the directive rows with their attribute words) and the registers
// its operand parser knows by their letters; the unit test holds the two together.
#include "reference.hpp"

#include <cstring>

namespace trovix_lsp {

namespace {

using w = language_word;

// Each row gives name, kind, forms and summary in that order. Neighbouring string literals join
// into one, so every form but the last needs its own \n, and a summary split over two lines needs
// a blank at the break. A comma left out after the forms would still compile: forms and summary
// would run together and summary would be null. A word without operands therefore keeps an
// explicit "" in the place of the forms, as .else does. The relative ranges count from the
// instruction's own address: a jmp at 4096 reaches 4096 + 1 - 2048 = 2049 up to 4096 + 1 + 2047 =
// 6144.
constexpr language_word words[] = {
    // ---- mnemonics, in the order of the assembler's mnemonic table ----
    {"adc", w::mnemonic,
     "adc a, expr           ; 2 bytes\n"
     "adc a, [expr]         ; 2 bytes\n"
     "adc a, [x+expr]       ; 2 bytes\n"
     "adc [expr], a         ; 2 bytes\n"
     "adc [x+expr], a       ; 2 bytes\n"
     "adc [expr], expr      ; 3 bytes\n"
     "adc [x+expr], expr    ; 3 bytes",
     "Add with carry: the first operand (A or a RAM byte) gets itself plus the second plus the carry."},
    {"add", w::mnemonic,
     "add a, expr           ; 2 bytes\n"
     "add a, [expr]         ; 2 bytes\n"
     "add a, [x+expr]       ; 2 bytes\n"
     "add [expr], a         ; 2 bytes\n"
     "add [x+expr], a       ; 2 bytes\n"
     "add [expr], expr      ; 3 bytes\n"
     "add [x+expr], expr    ; 3 bytes\n"
     "add sp, expr          ; 2 bytes",
     "Add: the first operand (A, a RAM byte or SP) gets itself plus the second."},
    {"and", w::mnemonic,
     "and a, expr           ; 2 bytes\n"
     "and a, [expr]         ; 2 bytes\n"
     "and a, [x+expr]       ; 2 bytes\n"
     "and [expr], a         ; 2 bytes\n"
     "and [x+expr], a       ; 2 bytes\n"
     "and [expr], expr      ; 3 bytes\n"
     "and [x+expr], expr    ; 3 bytes\n"
     "and reg[expr], expr   ; 3 bytes\n"
     "and reg[x+expr], expr ; 3 bytes\n"
     "and f, expr           ; 2 bytes",
     "Bitwise AND into A, a RAM byte, a register-space byte or the flags F."},
    {"asl", w::mnemonic,
     "asl a                 ; 1 byte\n"
     "asl [expr]            ; 2 bytes\n"
     "asl [x+expr]          ; 2 bytes",
     "Arithmetic shift left of A or a RAM byte."},
    {"asr", w::mnemonic,
     "asr a                 ; 1 byte\n"
     "asr [expr]            ; 2 bytes\n"
     "asr [x+expr]          ; 2 bytes",
     "Arithmetic shift right of A or a RAM byte."},
    {"call", w::mnemonic,
     "call expr             ; 2 bytes",
     "Calls expr, 12-bit relative (expr - . - 2 within -2048..2047); a target in another area or external "
     "is left to the linker."},
    {"xcall", w::mnemonic,
     "xcall expr            ; 2 bytes, short (as call): expr absolute or in this area, expr - . - 2 within "
     "-2048..2047\n"
     "xcall expr            ; 3 bytes, long (as lcall): expr in another area, external, or out of that "
     "reach",
     "Calls expr with the short relative call when it reaches, else with the long absolute call; chosen "
     "again in every pass."},
    {"cmp", w::mnemonic,
     "cmp a, expr           ; 2 bytes\n"
     "cmp a, [expr]         ; 2 bytes\n"
     "cmp a, [x+expr]       ; 2 bytes\n"
     "cmp [expr], expr      ; 3 bytes\n"
     "cmp [x+expr], expr    ; 3 bytes",
     "Compares A or a RAM byte with the second operand."},
    {"cpl", w::mnemonic,
     "cpl                   ; 1 byte\n"
     "cpl a                 ; 1 byte",
     "Complements A; the operand may be left out, but then no comment may follow cpl directly."},
    {"dec", w::mnemonic,
     "dec a                 ; 1 byte\n"
     "dec x                 ; 1 byte\n"
     "dec [expr]            ; 2 bytes\n"
     "dec [x+expr]          ; 2 bytes",
     "Decrements A, X or a RAM byte."},
    {"halt", w::mnemonic,
     "halt                  ; 1 byte",
     "Halts the processor; no operand."},
    {"inc", w::mnemonic,
     "inc a                 ; 1 byte\n"
     "inc x                 ; 1 byte\n"
     "inc [expr]            ; 2 bytes\n"
     "inc [x+expr]          ; 2 bytes",
     "Increments A, X or a RAM byte."},
    {"index", w::mnemonic,
     "index expr            ; 2 bytes",
     "Table read at the 12-bit relative address expr (expr - . - 2 within -2048..2047)."},
    {"jacc", w::mnemonic,
     "jacc expr             ; 2 bytes",
     "Accumulator jump to the 12-bit relative target expr (expr - . - 1 within -2048..2047)."},
    {"jc", w::mnemonic,
     "jc expr               ; 2 bytes",
     "Jumps to expr when the carry is set; 12-bit relative (expr - . - 1 within -2048..2047)."},
    {"jmp", w::mnemonic,
     "jmp expr              ; 2 bytes",
     "Jumps to expr, 12-bit relative (expr - . - 1 within -2048..2047); a target in another area or "
     "external is left to the linker."},
    {"xjmp", w::mnemonic,
     "xjmp expr             ; 2 bytes, short (as jmp): expr absolute or in this area, expr - . - 1 within "
     "-2048..2047\n"
     "xjmp expr             ; 3 bytes, long (as ljmp): expr in another area, external, or out of that "
     "reach",
     "Jumps to expr with the short relative jump when it reaches, else with the long absolute jump; chosen "
     "again in every pass."},
    {"jnc", w::mnemonic,
     "jnc expr              ; 2 bytes",
     "Jumps to expr when the carry is clear; 12-bit relative (expr - . - 1 within -2048..2047)."},
    {"jnz", w::mnemonic,
     "jnz expr              ; 2 bytes",
     "Jumps to expr when the result was not zero; 12-bit relative (expr - . - 1 within -2048..2047)."},
    {"jz", w::mnemonic,
     "jz expr               ; 2 bytes",
     "Jumps to expr when the result was zero; 12-bit relative (expr - . - 1 within -2048..2047)."},
    {"lcall", w::mnemonic,
     "lcall expr            ; 3 bytes",
     "Long call to the 16-bit absolute address expr."},
    {"ljmp", w::mnemonic,
     "ljmp expr             ; 3 bytes",
     "Long jump to the 16-bit absolute address expr."},
    {"mov", w::mnemonic,
     "mov x, sp             ; 1 byte\n"
     "mov a, expr           ; 2 bytes\n"
     "mov a, [expr]         ; 2 bytes\n"
     "mov a, [x+expr]       ; 2 bytes\n"
     "mov [expr], a         ; 2 bytes\n"
     "mov [x+expr], a       ; 2 bytes\n"
     "mov [expr], expr      ; 3 bytes\n"
     "mov [x+expr], expr    ; 3 bytes\n"
     "mov x, expr           ; 2 bytes\n"
     "mov x, [expr]         ; 2 bytes\n"
     "mov x, [x+expr]       ; 2 bytes\n"
     "mov [expr], x         ; 2 bytes\n"
     "mov a, x              ; 1 byte\n"
     "mov x, a              ; 1 byte\n"
     "mov a, reg[expr]      ; 2 bytes\n"
     "mov a, reg[x+expr]    ; 2 bytes\n"
     "mov [expr], [expr]    ; 3 bytes\n"
     "mov reg[expr], a      ; 2 bytes\n"
     "mov reg[x+expr], a    ; 2 bytes\n"
     "mov reg[expr], expr   ; 3 bytes\n"
     "mov reg[x+expr], expr ; 3 bytes",
     "Moves the second operand into the first: A, X, RAM, register space, and SP into X; an immediate may "
     "be written #expr."},
    {"mvi", w::mnemonic,
     "mvi a, [expr]         ; 2 bytes\n"
     "mvi [expr], a         ; 2 bytes",
     "Moves between A and [expr]: two forms, A from [expr] and [expr] from A."},
    {"nop", w::mnemonic,
     "nop                   ; 1 byte",
     "No operation."},
    {"or", w::mnemonic,
     "or a, expr            ; 2 bytes\n"
     "or a, [expr]          ; 2 bytes\n"
     "or a, [x+expr]        ; 2 bytes\n"
     "or [expr], a          ; 2 bytes\n"
     "or [x+expr], a        ; 2 bytes\n"
     "or [expr], expr       ; 3 bytes\n"
     "or [x+expr], expr     ; 3 bytes\n"
     "or reg[expr], expr    ; 3 bytes\n"
     "or reg[x+expr], expr  ; 3 bytes\n"
     "or f, expr            ; 2 bytes",
     "Bitwise OR into A, a RAM byte, a register-space byte or the flags F."},
    {"pop", w::mnemonic,
     "pop a                 ; 1 byte\n"
     "pop x                 ; 1 byte",
     "Pops A or X from the stack."},
    {"push", w::mnemonic,
     "push a                ; 1 byte\n"
     "push x                ; 1 byte",
     "Pushes A or X onto the stack."},
    {"ret", w::mnemonic,
     "ret                   ; 1 byte",
     "Returns from a call."},
    {"reti", w::mnemonic,
     "reti                  ; 1 byte",
     "Returns from an interrupt."},
    {"rlc", w::mnemonic,
     "rlc a                 ; 1 byte\n"
     "rlc [expr]            ; 2 bytes\n"
     "rlc [x+expr]          ; 2 bytes",
     "Rotates A or a RAM byte left through the carry."},
    {"romx", w::mnemonic,
     "romx                  ; 1 byte",
     "One-byte instruction without operands (opcode 28)."},
    {"rrc", w::mnemonic,
     "rrc a                 ; 1 byte\n"
     "rrc [expr]            ; 2 bytes\n"
     "rrc [x+expr]          ; 2 bytes",
     "Rotates A or a RAM byte right through the carry."},
    {"sbb", w::mnemonic,
     "sbb a, expr           ; 2 bytes\n"
     "sbb a, [expr]         ; 2 bytes\n"
     "sbb a, [x+expr]       ; 2 bytes\n"
     "sbb [expr], a         ; 2 bytes\n"
     "sbb [x+expr], a       ; 2 bytes\n"
     "sbb [expr], expr      ; 3 bytes\n"
     "sbb [x+expr], expr    ; 3 bytes",
     "Subtract with borrow: the first operand (A or a RAM byte) gets itself minus the second and the "
     "borrow."},
    {"ssc", w::mnemonic,
     "ssc                   ; 1 byte",
     "One-byte instruction without operands (opcode 00)."},
    {"sub", w::mnemonic,
     "sub a, expr           ; 2 bytes\n"
     "sub a, [expr]         ; 2 bytes\n"
     "sub a, [x+expr]       ; 2 bytes\n"
     "sub [expr], a         ; 2 bytes\n"
     "sub [x+expr], a       ; 2 bytes\n"
     "sub [expr], expr      ; 3 bytes\n"
     "sub [x+expr], expr    ; 3 bytes",
     "Subtract: the first operand (A or a RAM byte) gets itself minus the second."},
    {"swap", w::mnemonic,
     "swap a, x             ; 1 byte\n"
     "swap a, [expr]        ; 2 bytes\n"
     "swap x, [expr]        ; 2 bytes\n"
     "swap sp, a            ; 1 byte",
     "Exchanges A with X, A or X with a RAM byte, or SP with A; the operands may stand in either order."},
    {"tst", w::mnemonic,
     "tst [expr], expr      ; 3 bytes\n"
     "tst [x+expr], expr    ; 3 bytes\n"
     "tst reg[expr], expr   ; 3 bytes\n"
     "tst reg[x+expr], expr ; 3 bytes",
     "Tests the bits of a RAM or register-space byte against the immediate expr."},
    {"xor", w::mnemonic,
     "xor a, expr           ; 2 bytes\n"
     "xor a, [expr]         ; 2 bytes\n"
     "xor a, [x+expr]       ; 2 bytes\n"
     "xor [expr], a         ; 2 bytes\n"
     "xor [x+expr], a       ; 2 bytes\n"
     "xor [expr], expr      ; 3 bytes\n"
     "xor [x+expr], expr    ; 3 bytes\n"
     "xor reg[expr], expr   ; 3 bytes\n"
     "xor reg[x+expr], expr ; 3 bytes\n"
     "xor f, expr           ; 2 bytes",
     "Bitwise exclusive OR into A, a RAM byte, a register-space byte or the flags F."},
    // ---- directives, in the order of the directive table, then the end of a macro ----
    {".db", w::directive,
     ".db expr, ...",
     "Emits each expression as a byte: its low 8 bits, relocated when it is relocatable."},
    {".byte", w::directive,
     ".byte expr, ...",
     "Emits each expression as a byte: its low 8 bits, relocated when it is relocatable."},
    {".dw", w::directive,
     ".dw expr, ...",
     "Emits each expression as a 16-bit word, most significant byte first."},
    {".word", w::directive,
     ".word expr, ...",
     "Emits each expression as a 16-bit word, most significant byte first."},
    {".ascii", w::directive,
     ".ascii \"text\"",
     "Emits the characters of a text between two equal delimiters (any character; escapes allowed)."},
    {"ds", w::directive,
     "ds \"text\"",
     "Emits the characters of a text between two equal delimiters (any character; escapes allowed)."},
    {".asciz", w::directive,
     ".asciz \"text\"",
     "Emits the characters of a delimited text, then a zero byte."},
    {".blk", w::directive,
     ".blk expr",
     "Reserves expr bytes without emitting any."},
    {".blkb", w::directive,
     ".blkb expr",
     "Reserves expr bytes without emitting any."},
    {".blkw", w::directive,
     ".blkw expr",
     "Reserves expr 16-bit words (2 * expr bytes) without emitting any."},
    {".include", w::directive,
     ".include \"file\"\n"
     ".include file",
     "Reads file here: as written, else after each include path; six levels deep; a bare name may be a "
     "text define."},
    {".area", w::directive,
     ".area name\n"
     ".area name (attribute, ...)",
     "Selects area name, created on first use with the attributes given (abs, con, ovr, rel, ram, rom)."},
    {".export", w::directive,
     ".export name, ...",
     "Makes each name, defined in this source, global: seen by the linker and other modules."},
    {".if", w::directive,
     ".if expr",
     "Assembles the lines up to .else or .endif only when the absolute expr is not zero; ten levels deep."},
    {".else", w::directive,
     "",
     "Assembles the lines up to .endif only when the .if of its level was not taken."},
    {".endif", w::directive,
     "",
     "Ends the innermost .if, .ifdef or .ifndef level."},
    {".even", w::directive,
     "",
     "Moves the location counter up to an even address (an even one stays)."},
    {".odd", w::directive,
     "",
     "Moves the location counter up to an odd address (an odd one stays)."},
    {".org", w::directive,
     ".org expr",
     "Sets the location counter of an absolute area to the absolute expr."},
    {".module", w::directive,
     ".module name",
     "Names the module in the object file; the last .module wins."},
    {".text", w::directive,
     ".text\n"
     ".text (attribute, ...)",
     "Selects the area named text (in the case written: .TEXT names TEXT), with attributes as for .area."},
    {".data", w::directive,
     ".data\n"
     ".data (attribute, ...)",
     "Selects an area named data, with attributes as for .area; each line that writes .data has an area of "
     "its own."},
    {".line", w::directive,
     ".line number\n"
     ".line number \"file\"",
     "Numbers this line for messages (the next one number + 1) and, with a quoted name, names their file."},
    {".df", w::directive,
     ".df number, ...\n"
     ".df name, ...",
     "Emits each number as a single-precision float (most significant byte first); an item that begins "
     "with a name as a 16-bit word."},
    {".dbfile", w::directive,
     ".dbfile file",
     "Debug record: the source file that the following debug records describe."},
    {".dbline", w::directive,
     ".dbline number",
     "Debug record: source line number of the current debug function begins at this location."},
    {".dbfunc", w::directive,
     ".dbfunc kind name label type",
     "Debug record: a function of the current debug file, beginning at this location."},
    {".dbsym", w::directive,
     ".dbsym kind name value type",
     "Debug record: a symbol; kinds e and s name an assembler symbol as value, l and r give a number."},
    {".dbstack", w::directive,
     ".dbstack text",
     "Debug record: the rest of the line describes the current debug function's stack."},
    {".dbstruct", w::directive,
     ".dbstruct number text",
     "Debug record: opens a struct named by the rest of the line; of the current function when number > 0, "
     "else of the file."},
    {".dbunion", w::directive,
     ".dbunion number text",
     "Debug record: opens a union named by the rest of the line; of the current function when number > 0, "
     "else of the file."},
    {".dbfield", w::directive,
     ".dbfield text",
     "Debug record: the rest of the line is a field of the current struct or union."},
    {".dbend", w::directive,
     "",
     "Debug record: closes the current struct or union, or else the current debug function."},
    {".macro", w::directive,
     ".macro name\n"
     ".macro name(formal, ...)",
     "Defines a macro up to endm; in its body @formal, @(formal) and @0, @1 ... stand for the arguments of "
     "a call."},
    {".long", w::directive,
     ".long expr, ...",
     "Emits each absolute expression as 32 bits, most significant byte first."},
    {".define", w::directive,
     ".define name text",
     "Makes name stand for the word text where an expression or an unquoted .include names it; made once, "
     "in the first pass."},
    {"cpu", w::directive,
     "cpu name\n"
     "cpu LMM",
     "Names the processor; cpu LMM (in capitals) lets code and initialised data go into RAM areas."},
    {"dsu", w::directive,
     "dsu \"text\"",
     "Emits each character of a delimited text followed by a zero byte."},
    {"dwl", w::directive,
     "dwl expr, ...",
     "Emits each expression as a 16-bit word, least significant byte first."},
    {".section", w::directive,
     "",
     "Opens a section named by the next label L: global symbols $sb$L and $se$L bracket its code up to "
     ".endsection."},
    {".endsection", w::directive,
     "",
     "Closes the open section, defining $se$L here; the section must hold code."},
    {".literal", w::directive,
     "",
     "Opens a literal named by the next label L: $lb$L and $le$L bracket its data up to .endliteral; no "
     "data warning inside."},
    {".endliteral", w::directive,
     "",
     "Closes the open literal, defining $le$L here; the literal must hold data."},
    {".ifdef", w::directive,
     ".ifdef name",
     "Opens a level like .if, taken when name is a symbol given a value on a line before, a text define or "
     "a macro."},
    {".ifndef", w::directive,
     ".ifndef name",
     "Opens a level like .if, taken when name is not defined in the sense of .ifdef."},
    {".error", w::directive,
     ".error \"text\"",
     "Reports text as an error (the run fails), once, at this line."},
    {".warning", w::directive,
     ".warning \"text\"",
     "Reports text as a warning, once, at this line."},
    {".rept", w::directive,
     ".rept expr",
     "Reads the lines up to .endr expr times in place; expr is absolute and known where the first pass "
     "meets it."},
    {".endr", w::directive,
     "",
     "Ends a .rept block."},
    {".endm", w::directive,
     "",
     "Ends a macro definition: any line whose first word begins with endm, with or without the dot."},
    // ---- registers: recognised by their letters, in any case, when no name character follows ----
    {"a", w::register_name,
     "a",
     "Register A, the accumulator; a name spelled a cannot be an operand."},
    {"x", w::register_name,
     "x\n"
     "[x]\n"
     "[x+expr]\n"
     "[x-expr]",
     "Register X, the index: [x+expr] is the RAM byte at X plus expr; a name spelled x cannot be an "
     "operand."},
    {"sp", w::register_name,
     "sp",
     "The stack pointer, in mov x, sp; add sp, expr; swap sp, a."},
    {"f", w::register_name,
     "f",
     "The flags register, in and f, expr; or f, expr; xor f, expr."},
    {"reg", w::register_name,
     "reg[expr]\n"
     "reg[x]\n"
     "reg[x+expr]\n"
     "reg[x-expr]",
     "The register space: reg[expr] is register expr, reg[x+expr] register X plus expr; no blank before "
     "the '['."},
    // ---- words inside statements: .area's attribute list, and equ after a label ----
    {"abs", w::attribute,
     ".area name (abs)",
     "Area attribute: an absolute area, where .org places the code; also an overlay."},
    {"con", w::attribute,
     ".area name (con)",
     "Area attribute: a concatenated area (the default)."},
    {"ovr", w::attribute,
     ".area name (ovr)",
     "Area attribute: an overlay area (for the linker)."},
    {"rel", w::attribute,
     ".area name (rel)",
     "Area attribute: a relocatable area (the default)."},
    {"ram", w::attribute,
     ".area name (ram)",
     "Area attribute: a RAM area, which holds no code or initialised data unless cpu LMM."},
    {"rom", w::attribute,
     ".area name (rom)",
     "Area attribute: a ROM area (the default)."},
    {"equ", w::attribute,
     "name: equ expr",
     "Gives the label name the value of expr; the colon is needed, and the last assignment wins."},
};

// Folds the 26 ASCII capitals and leaves every other char as it is, whatever the locale. Bytes
// from 128 up, which are negative where char is signed, pass through unchanged; std::tolower would
// need them cast to unsigned char first. The sum is made in int, hence the cast back: 'M' is 77,
// and 77 - 65 + 97 = 109 is 'm'. A '.' also stays itself, so the dot of a directive still counts
// in a comparison.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Ignores letter case by folding one side only: written is lowered char by char, while name is
// taken as it stands. A row name with a capital in it could therefore never be found, so the names
// in the table have to be lower case. Capitals in forms and summaries, as in cpu LMM, do not
// matter, because those texts are not compared. No lowered copy of the word is made. name may
// point into the middle of a literal, as the lookup does when it skips a dot, as long as a zero
// ends it.
bool equal_lowered(std::string_view written, const char* name) {
    // name carries no length of its own, so it is counted up to its closing zero on each call.
    // written has its length with it and need not end in a zero, so a slice of a source line can
    // be passed as it is.
    const std::size_t n = std::strlen(name);
    // The lengths must agree before any char is looked at. This keeps written[i] below inside the
    // view, and it makes a mere prefix fail in both directions: "mo" with 2 chars and "move" with
    // 4 both differ from "mov" with 3. An empty word fails here against every row, since no name
    // in the table is empty, not even after its dot is skipped.
    if (written.size() != n) return false;
    // Stops at the first char that differs. "MoV" folds to m, o, v and gets through all three
    // rounds against "mov"; "MOT" passes i = 0 and i = 1 and fails at i = 2, where 't' meets 'v'.
    for (std::size_t i = 0; i < n; ++i)
        if (lower(written[i]) != name[i]) return false;
    // With equal lengths and no differing char the whole word has matched, so a hit always means
    // the complete name and not just its beginning.
    return true;
}

}  // namespace

// The span takes its length from the array's type, so a row added to the table is included without
// a count to keep in step. Nothing is copied: the span and the texts its rows point to are
// constant data that lasts as long as the program, so a caller may keep them and must not free
// them. Rows come in table order, which makes that order visible to whoever lists them.
std::span<const language_word> language_words() { return words; }

// Goes through the table up to twice and gives the first row that fits. First the word must equal
// a name as stored, dot included; then a word that does not begin with a dot is tried against the
// dotted directives with their dot skipped. So "MOV" gives mov, and both ".Area" and "area" give
// .area. This works in one direction only: ds, cpu, dsu and dwl are stored without a dot, so ".ds"
// or ".cpu" finds nothing. The result points into the table itself and stays valid for the whole
// life of the program.
const language_word* find_language_word(std::string_view word) {
    // All kinds are tried under their stored names before any dot is skipped. A row stored without
    // a dot thus wins over a dotted directive that would read the same once its dot is gone. No
    // such pair is in the table now, but a new row could make one, and then the order of the two
    // loops decides which text is shown. Within one loop the earlier row wins, so of two rows with
    // the same name the second would never be found.
    for (const language_word& row : words)
        if (equal_lowered(word, row.name)) return &row;
    // The assembler enters every dotted directive a second time without its dot; the end of a
    // macro is taken both ways too.
    if (!word.empty() && word[0] != '.')
        for (const language_word& row : words)
            if (row.kind == language_word::directive && row.name[0] == '.' &&
                equal_lowered(word, row.name + 1))
                return &row;
    // A miss is an ordinary outcome, so callers have to test for it: labels, macro names, numbers
    // and the empty word end up here. So does "endmacro", although the text of .endm says that
    // longer words beginning with endm end a macro too: whole names are compared, and only "endm"
    // and ".endm" lead to that row.
    return nullptr;
}

}  // namespace trovix_lsp
