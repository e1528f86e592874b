// The editor's reference of the language against the assembler itself: its built-in tables for
// the names, and real assemblies for the forms and their lengths.
#include "reference.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <trovix/trovix.hpp>

#include "statements/statements.hpp"
#include "symbols/symbols.hpp"
#include "target/target.hpp"

namespace {

using trovix_lsp::find_language_word;
using trovix_lsp::language_word;
using trovix_lsp::language_words;

// Text that ends with a newline gives no empty last line, and empty text gives no lines at all,
// which lets the form test fall back to the word's own name.
std::vector<std::string> lines_of(const char* text) {
    std::vector<std::string> out;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        out.emplace_back(rest.substr(0, end));
        // Has to leave before remove_prefix: npos + 1 wraps round to 0, so nothing would be
        // removed and the loop would not end.
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return out;
}

struct assembly {
    std::vector<std::string> errors;   // errors and fatal messages, in order
    // Stays -1 when the object has no such header line, so that case cannot be taken for an area
    // of no bytes.
    long code_size = -1;               // of the area text, from the object's header
};

assembly assemble(const std::string& text) {
    trovix::options o;
    o.source = "reference_sample.s";
    o.no_listing = true;
    trovix::sources files;
    files.add(o.source, text + "\n");
    // The file that the placeholder "file" of a form is replaced by, held in memory beside the
    // source.
    files.add("inc.s", "\tnop\n");
    assembly out;
    const trovix::result r = trovix::assemble(o, files, trovix::output_mode::memory,
                                              [&](const trovix::diagnostic& d) {
                                                  // Warnings are left out, so a form that only draws a
                                                  // warning still counts as assembling.
                                                  if (d.severity != trovix::diagnostic::kind::warning)
                                                      out.errors.push_back(d.text);
                                              });
    // The searched text is 13 characters long, newline included, hence at + 13; the number after
    // it is read as hexadecimal, so 10 means 16 bytes.
    const std::size_t at = r.object.find("\nA text size ");
    if (at != std::string::npos)
        out.code_size = std::stol(r.object.substr(at + 13), nullptr, 16);
    return out;
}

// A form as a sample line: the length note dropped, the "may go on" of a list left out, and
// the placeholders replaced by operands that assemble.
std::string sample_of(std::string form, const std::string& expr) {
    if (const std::size_t note = form.find(';'); note != std::string::npos) form.erase(note);
    while (!form.empty() && form.back() == ' ') form.pop_back();
    for (std::size_t more; (more = form.find(", ...")) != std::string::npos;) form.erase(more, 5);
    static const std::map<std::string, std::string> operands = {
        {"number", "4"}, {"name", "sym"}, {"label", "sym"}, {"file", "inc.s"}, {"kind", "l"},
        {"value", "2"},  {"attribute", "rom"}, {"formal", "arg"},
    };
    // '.' and '$' count as name characters, so a directive such as .byte is one word and is looked
    // up whole. The cast keeps isalnum defined for a char with a negative value.
    const auto name_char = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$';
    };
    std::string out;
    // The loop head has no step: a character outside names moves i on by one, and a word moves it
    // to the word's end.
    for (std::size_t i = 0; i < form.size();) {
        if (!name_char(form[i])) {
            out += form[i++];
            continue;
        }
        std::size_t end = i;
        while (end < form.size() && name_char(form[end])) ++end;
        const std::string word = form.substr(i, end - i);
        const auto found = operands.find(word);
        // Whole words are replaced and unknown ones kept: ".byte expr" with expr as 4 gives ".byte
        // 4".
        out += word == "expr" ? expr : found != operands.end() ? found->second : word;
        i = end;
    }
    return out;
}

// The length a mnemonic form states, or -1.
int stated_length(const std::string& form) {
    int n = -1;
    const std::size_t note = form.find(';');
    // sscanf counts the number as soon as it is read, so "; 2 bytes" gives 2 just as "; 1 byte"
    // gives 1; a note without a number gives -1.
    if (note == std::string::npos || std::sscanf(form.c_str() + note, "; %d byte", &n) != 1) return -1;
    return n;
}

TEST(LanguageReference, EveryBuiltinNameHasItsRow) {
    std::vector<std::string> mnemonics;
    for (const language_word& w : language_words())
        if (w.kind == language_word::mnemonic) mnemonics.push_back(w.name);
    std::vector<std::string> table;
    // The assembler's table ends with a row whose name is null.
    for (const builtin_row* row = mnemonic_rows; row->name; ++row) table.push_back(row->name);
    EXPECT_EQ(mnemonics, table) << "the mnemonics, in the assembler's table order";

    // This check goes one way: each directive row needs a word in the reference, but a reference
    // word without a row is not noticed here.
    for (const builtin_row* row = directive_rows; row->name; ++row) {
        SCOPED_TRACE(row->name);
        const language_word* w = find_language_word(row->name);
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(w->name, row->name);
        // The low byte of code tells an attribute from other directives, so the bits above it are
        // masked off before the comparison.
        EXPECT_EQ(w->kind, (row->code & 0xFF) == DIR_ATTRIBUTE ? language_word::attribute
                                                               : language_word::directive);
    }

    // Grouped by kind, and each row found under its own name (so no name is there twice).
    int kind = language_word::mnemonic;
    for (const language_word& w : language_words()) {
        SCOPED_TRACE(w.name);
        EXPECT_LE(kind, w.kind);
        kind = w.kind;
        // Compares addresses: of two rows with the same name the lookup could return only one, and
        // the other would fail here.
        EXPECT_EQ(find_language_word(w.name), &w);
        EXPECT_NE(*w.summary, '\0');
        EXPECT_EQ(std::string(w.summary).find('\n'), std::string::npos);
    }
}

// Words that only stand in a context of their own are assembled inside it.
struct context {
    const char* before;
    const char* after;
    const char* error = nullptr;   // the one error the word gives on purpose
};
// The word's own line goes between the two texts: .else is assembled as .if 1, .else, .endif. A
// word without an entry stands alone.
const std::map<std::string, context> contexts = {
    {".if", {"", ".endif"}},
    {".ifdef", {"", ".endif"}},
    {".ifndef", {"", ".endif"}},
    {".else", {".if 1", ".endif"}},
    {".endif", {".if 1", ""}},
    {".export", {"", "sym: nop"}},
    {".org", {".area fixed (abs)", ""}},
    {".section", {"", "fast: nop\n.endsection"}},
    {".endsection", {".section\nfast: nop", ""}},
    {".literal", {"", "table: .byte 1\n.endliteral"}},
    {".endliteral", {".literal\ntable: .byte 1", ""}},
    {".macro", {"", "endm"}},
    {".endm", {".macro m", ""}},
    {".rept", {"", ".endr"}},
    {".endr", {".rept 1", ""}},
    {".error", {"", "", "text"}},
};

// Registers are operands: each of their forms inside an instruction that takes it.
const std::map<std::string, std::string> register_uses = {
    {"a", "push %"}, {"x", "mov a, %"}, {"sp", "mov x, %"}, {"f", "and %, 1"}, {"reg", "mov a, %"},
};

TEST(LanguageReference, EveryFormAssemblesToItsStatedLength) {
    for (const language_word& w : language_words()) {
        std::vector<std::string> forms = lines_of(w.forms);
        if (forms.empty()) forms.push_back(w.name);
        const bool instruction = w.kind == language_word::mnemonic;
        const bool xbranch = std::string_view(w.name) == "xcall" || std::string_view(w.name) == "xjmp";
        for (const std::string& form : forms) {
            SCOPED_TRACE(form);
            const int length = stated_length(form);
            if (instruction) {
                EXPECT_GT(length, 0) << "every instruction form states its length";
            }
            // A form that is just the word itself is exempt; the others must start with the word
            // and a space, hence the length plus one.
            if ((instruction || w.kind == language_word::directive) && form != w.name) {
                EXPECT_EQ(form.compare(0, std::strlen(w.name) + 1, std::string(w.name) + " "), 0)
                    << "a form begins with its own word";
            }
            // The long form of xcall and xjmp is the one for a target out of reach.
            std::string line = sample_of(form, xbranch && length == 3 ? "0x3000" : "4");
            if (w.kind == language_word::register_name) {
                // at() throws for a register without an entry, so a new register also needs one in
                // register_uses. For a, "push %" becomes "push a".
                const std::string use = register_uses.at(w.name);
                line = use.substr(0, use.find('%')) + line + use.substr(use.find('%') + 1);
            }
            const auto place = contexts.find(w.name);
            const context around = place != contexts.end() ? place->second : context{"", ""};
            const assembly a = assemble(std::string(around.before) + "\n\t" + line + "\n" + around.after);
            SCOPED_TRACE(line);
            // The whole list is compared, so .error must give its one text and nothing else, and
            // the other words no error.
            const std::vector<std::string> expected =
                around.error ? std::vector<std::string>{around.error} : std::vector<std::string>{};
            EXPECT_EQ(a.errors, expected);
            // The size is that of the whole area text, so the comparison holds only while the
            // sample line is the only code in it.
            if (length > 0) {
                EXPECT_EQ(a.code_size, length);
            }
        }
    }
}

// Case is ignored. Names with a dot are found with or without it, names without one only as they
// stand (ds, not .ds), and a part of a name (mo) or a longer word (movx) finds nothing.
TEST(LanguageReference, LookupTakesTheWordAsTheAssemblerDoes) {
    const struct {
        const char* written;
        const char* found;   // nullptr: no row
    } cases[] = {
        {"MOV", "mov"},           {"XCall", "xcall"},     {".BYTE", ".byte"},    {"byte", ".byte"},
        {"Area", ".area"},        {"ENDSECTION", ".endsection"}, {"rept", ".rept"},
        {"ds", "ds"},             {".ds", nullptr},       {"CPU", "cpu"},        {".cpu", nullptr},
        {".mov", nullptr},        {"SP", "sp"},           {"Reg", "reg"},        {".a", nullptr},
        {"endm", ".endm"},        {".ENDM", ".endm"},     {"ABS", "abs"},        {"Equ", "equ"},
        {"..byte", nullptr},      {".", nullptr},         {"", nullptr},         {"movx", nullptr},
        {"mo", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        const language_word* w = find_language_word(c.written);
        if (!c.found) {
            EXPECT_EQ(w, nullptr);
            continue;
        }
        // An ASSERT, since w is dereferenced on the next line and a null must end the test first.
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(w->name, c.found);
    }
}

}  // namespace
