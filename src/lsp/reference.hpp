// What the editor shows of the language itself: mnemonics, directives, registers and the other
// words of statements, each with its operand forms and a one-line summary, for hover texts and
// completion items.
#pragma once

#include <span>
#include <string_view>

namespace trovix_lsp {

struct language_word {
    const char* name;   // lower case, as written in sources: "mov", ".area", "a"
    // attribute: a word that stands inside a statement rather than beginning one (the words of
    // .area's attribute list, equ).
    enum kind_t { mnemonic, directive, register_name, attribute } kind;
    // The operand forms, one per line, each as a user writes it; an instruction's forms end
    // with "; N bytes". Placeholders: expr, number, name, file, "text" and the like. "" for
    // a word without operands.
    const char* forms;
    const char* summary;   // one line: what it does and what its operands are
};

// Every row: the mnemonics in the assembler's own table order, then the directives, the
// registers and the attribute words.
std::span<const language_word> language_words();

// The row for a word as written in a source: in any letter case, a dotted directive also
// without its dot (as the assembler accepts it); nullptr for a word the language does not have.
const language_word* find_language_word(std::string_view word);

}  // namespace trovix_lsp
