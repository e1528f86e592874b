// The answers of navigation, hover, completion and signature help, read off a run's facts.
#include "navigation.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

#include "reference.hpp"

namespace trovix_lsp {

namespace {

using kind = trovix::symbol_fact::kind;

uint64_t key(uint32_t file, int line) { return (uint64_t{file} << 32) | static_cast<uint32_t>(line); }

// The list must be sorted, as analysis::index leaves it. Pairing the key with 0 makes the binary
// search land on the first entry of that line, and the walk then collects the indices in ascending
// order; a line without entries gives an empty result.
analysis::found found_at(const std::vector<std::pair<uint64_t, uint32_t>>& list, uint32_t file, int line) {
    const uint64_t k = key(file, line);
    auto from = std::lower_bound(list.begin(), list.end(), std::make_pair(k, uint32_t{0}));
    analysis::found out;
    for (; from != list.end() && from->first == k; ++from) out.push_back(from->second);
    return out;
}

// The pairs of symbols that bracket a section or literal are the assembler's, not the user's.
bool made_by_assembler(const std::string& name) {
    // The length test comes first and keeps name[3] in range. It also asks for a character after
    // the second dollar sign: "$ab$x" passes, "$ab$" does not.
    return name.size() > 4 && name[0] == '$' && name[3] == '$';
}

bool is_name_char(unsigned char c) { return std::isalnum(c) || c == '_' || c == '.' || c == '$'; }

// Case counts unless the run folded it. The length check answers most mismatches early and also
// keeps y[i] in range in the loop.
bool same_name(const analysis& a, std::string_view x, std::string_view y) {
    if (x.size() != y.size()) return false;
    if (!a.case_fold) return x == y;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(x[i])) != std::tolower(static_cast<unsigned char>(y[i])))
            return false;
    return true;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Where the name stands as a whole word in the line: its byte columns, or none.
std::optional<word_span> find_word(std::string_view line, std::string_view name, bool fold) {
    // An empty needle would be found at column 0 of whatever line is given, so it is turned away
    // first.
    if (name.empty()) return std::nullopt;
    const std::string hay = fold ? lower(line) : std::string(line);
    const std::string needle = fold ? lower(name) : std::string(name);
    // A hit inside a longer name is passed over and the search resumes one byte further. For
    // "loop" in "loop2: bra loop", the hit at 0 is followed by '2' and fails; the one at 11 ends
    // with the line, so the result is {11, 15}.
    for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) {
        const std::size_t end = at + needle.size();
        const bool starts = at == 0 || !is_name_char(static_cast<unsigned char>(hay[at - 1]));
        const bool ends = end == hay.size() || !is_name_char(static_cast<unsigned char>(hay[end]));
        if (starts && ends) return word_span{static_cast<int>(at), static_cast<int>(end)};
    }
    return std::nullopt;
}

// Lines and characters here are zero-based, as the protocol counts them, while the facts count
// lines from one; callers subtract one first.
json position(int line, int character) { return {{"line", line}, {"character", character}}; }

// The fact's identity across expansions: a macro's own label is one record per expansion, all
// defined at the same body line.
bool same_symbol(const trovix::symbol_fact& x, const trovix::symbol_fact& y) {
    return x.name == y.name && x.what == y.what && x.defined.file == y.defined.file &&
           x.defined.line == y.defined.line;
}

// Only a label of a macro expansion has several records to gather; other kinds answer with the
// index itself. The scan meets s too, so the result is not empty in either case.
std::vector<std::size_t> symbols_like(const analysis& a, std::size_t s) {
    const trovix::symbol_fact& one = a.facts.symbols[s];
    if (one.what != kind::macro_label) return {s};
    std::vector<std::size_t> all;
    for (std::size_t i = 0; i < a.facts.symbols.size(); ++i)
        if (same_symbol(a.facts.symbols[i], one)) all.push_back(i);
    return all;
}

const char* kind_name(kind k) {
    switch (k) {
    case kind::label: return "label";
    case kind::temporary_label: return "temporary label";
    case kind::macro_label: return "label of a macro expansion";
    case kind::constant: return "constant";
    case kind::macro: return "macro";
    case kind::define: return "text define";
    case kind::area: return "area";
    case kind::external: return "external symbol";
    }
    return "";
}

int symbol_kind(kind k) {   // the protocol's SymbolKind
    switch (k) {
    case kind::label: return 12;             // Function
    case kind::temporary_label: return 20;   // Key
    case kind::macro_label: return 20;
    case kind::constant: return 14;          // Constant
    case kind::macro: return 6;              // Method
    case kind::define: return 13;            // Variable
    case kind::area: return 3;               // Namespace
    case kind::external: return 21;          // Null
    }
    return 13;
}

int completion_kind(kind k) {   // the protocol's CompletionItemKind
    switch (k) {
    case kind::label: case kind::temporary_label: case kind::macro_label: return 18;   // Reference
    case kind::constant: return 21;   // Constant
    case kind::macro: return 3;       // Function
    case kind::define: return 6;      // Variable
    case kind::area: return 9;        // Module
    case kind::external: return 18;
    }
    return 1;
}

// The digit count is a minimum, filled with zeros: 0x1F gives "001F", and a value over 0xFFFF
// simply prints longer. Eight digits are the most a 32-bit value needs, well within the buffer.
std::string hex(uint32_t value, int digits = 4) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

std::string file_line(const analysis& a, const trovix::source_place& p) {
    std::string file = a.facts.files[p.file];
    const std::size_t slash = file.rfind('/');
    if (slash != std::string::npos) file.erase(0, slash + 1);
    return file + ":" + std::to_string(p.line);
}

std::string symbol_text(const analysis& a, std::size_t s) {
    const trovix::symbol_fact& f = a.facts.symbols[s];
    std::string out = "**" + std::string(kind_name(f.what)) + "** `" + f.name + "`";
    // A macro replaces the heading built above with one that carries its parameter list, as in
    // `put(a, b)`.
    if (f.what == kind::macro) {
        out = "**macro** `" + f.name + "(";
        for (std::size_t i = 0; i < f.parameters.size(); ++i) out += (i ? ", " : "") + f.parameters[i];
        out += ")`";
    }
    if (f.has_value) {
        // Only a constant outside an area is shown as a number, in decimal and hex: 255 reads
        // "value 255 (0x00FF)". A constant tied to an area is an address like a label.
        if (f.what == kind::constant && f.area.empty())
            out += "\n\nvalue " + std::to_string(f.value) + " (0x" + hex(f.value) + ")";
        else
            out += "\n\naddress 0x" + hex(f.value) + (f.area.empty() ? " (absolute)" : " in area `" + f.area + "`");
    }
    if (f.exported && f.what != kind::external) out += ", exported";
    if (f.what == kind::external) out += "\n\nnot defined here: the linker resolves it";
    if (f.what == kind::define && !f.text.empty()) out += "\n\nstands for `" + f.text[0] + "`";
    // A line of 0 means that no defining place is recorded, so the facts' file number is not used
    // then.
    if (f.defined.line > 0) out += "\n\ndefined at " + file_line(a, f.defined);
    if (f.what == kind::macro && !f.text.empty()) {
        out += "\n\n```\n";
        for (const std::string& line : f.text) out += line + "\n";
        out += "```";
    }
    return out;
}

// A line holds no bytes itself: bytes_at and byte_count mark its slice of the array shared by the
// whole run. The slice is printed as two-digit pairs with blanks between, such as "3F 00".
std::string bytes_text(const analysis& a, const trovix::line_fact& l) {
    std::string out;
    for (uint16_t i = 0; i < l.byte_count; ++i) out += (i ? " " : "") + hex(a.facts.bytes[l.bytes_at + i], 2);
    return out;
}

// The form recorded by the run decides the wording; the distance is not measured again here. The
// empty text for no branch is not reached from line_text_of, which tests for that form first.
std::string branch_text(const trovix::line_fact& l) {
    using b = trovix::line_fact::branch;
    switch (l.form) {
    case b::near:
        return "short form (2 bytes): the target is " + std::to_string(l.distance) +
               " bytes away, within the 12-bit reach (-2048..2047)";
    case b::far:
        return "long form (3 bytes): the target is " + std::to_string(l.distance) +
               " bytes away, beyond the 12-bit reach (-2048..2047)";
    case b::other_area:
        return "long form (3 bytes): the target is not in this area (another area or external)";
    case b::none: break;
    }
    return "";
}

// own holds the records placed at this line itself, via those placed by an expansion invoked from
// it. Their counts choose between three texts: one plain line, an invocation with its total, or a
// macro's body line that was expanded several times. The caller makes sure that at least one list
// has an entry.
std::string line_text_of(const analysis& a, const std::vector<std::size_t>& own, const std::vector<std::size_t>& via) {
    std::string out;
    constexpr std::size_t SHOWN = 16;
    auto show = [&](const trovix::line_fact& l) {
        // Area number 0 is shown as absolute, so it is not looked up in the table of area names.
        out += "`" + hex(l.address) + "` " + (l.area ? "in `" + a.facts.areas[l.area] + "`" : std::string("absolute")) +
               ": " + (l.byte_count ? "`" + bytes_text(a, l) + "` (" + std::to_string(l.byte_count) + " bytes)"
                                    : std::string("no bytes"));
        if (l.form != trovix::line_fact::branch::none) out += "\n\n" + branch_text(l);
        out += "\n\n";
    };
    if (!own.empty() && own.size() == 1 && via.size() <= 1) {
        show(a.facts.lines[own[0]]);
        return out;
    }
    // An invocation is told by having more records through it than of its own: 0 own and 5 via is
    // an invocation, while 3 own and 0 via falls through to a body line expanded 3 times.
    if (!via.empty() && (own.empty() || via.size() > own.size())) {
        // An invocation: what its expansion placed, in all.
        std::size_t total = 0;
        // The total covers the whole expansion, although at most 16 of its lines are listed below
        // it.
        for (std::size_t i : via) total += a.facts.lines[i].byte_count;
        const trovix::line_fact& first = a.facts.lines[via.front()];
        out += "expansion: " + std::to_string(total) + " bytes from `" + hex(first.address) + "`\n\n";
        for (std::size_t n = 0; n < via.size() && n < SHOWN; ++n) show(a.facts.lines[via[n]]);
        if (via.size() > SHOWN) out += "...\n\n";
        return out;
    }
    out += "expanded " + std::to_string(own.size()) + " times\n\n";
    for (std::size_t n = 0; n < own.size() && n < SHOWN; ++n) show(a.facts.lines[own[n]]);
    if (own.size() > SHOWN) out += "...\n\n";
    return out;
}

std::string word_text(const language_word& w) {
    std::string out = "**" + std::string(w.name) + "**: " + w.summary;
    // The forms may be a null pointer or an empty string; both leave out the code block.
    if (w.forms && *w.forms) out += "\n\n```\n" + std::string(w.forms) + "\n```";
    return out;
}

json markdown(const std::string& text) { return {{"contents", {{"kind", "markdown"}, {"value", text}}}}; }

// The first word of the statement on a line, past a label: its span, or none.
std::optional<word_span> statement_word(std::string_view line) {
    int at = 0;
    const int n = static_cast<int>(line.size());
    // Both helpers move the shared position at, so the order of their calls is what walks the
    // line.
    auto blanks = [&] { while (at < n && (line[at] == ' ' || line[at] == '\t')) ++at; };
    auto word = [&] { const int s = at; while (at < n && is_name_char(static_cast<unsigned char>(line[at]))) ++at; return word_span{s, at}; };
    blanks();
    word_span first = word();
    // The line is blank or starts with something that cannot begin a name, so there is no
    // statement word to report.
    if (first.start == first.end) return std::nullopt;
    int after = at;
    while (after < n && (line[after] == ' ' || line[after] == '\t')) ++after;
    // One or two colons end a label. In "go:: lda x" the first word is go, both colons and the
    // blank are skipped, and the span of lda is returned; a label with nothing after it gives
    // none.
    if (after < n && line[after] == ':') {   // a label: the statement follows it
        at = after + 1;
        if (at < n && line[at] == ':') ++at;
        blanks();
        word_span second = word();
        if (second.start == second.end) return std::nullopt;
        return second;
    }
    // Here the first word is the name being defined, not a statement: "size EQU 4" gives none. The
    // bound guarantees three characters to compare, and lowering them accepts either case.
    if (after + 2 < n && lower(line.substr(after, 3)) == "equ") return std::nullopt;
    return first;
}

// The result is 0 to 15, or -1 for a character that is no hex digit, which uri_to_path uses to
// recognize a malformed escape.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string uri_to_path(const std::string& uri) {
    static constexpr char scheme[] = "file://";
    if (uri.compare(0, sizeof scheme - 1, scheme) != 0) return uri;
    std::string path;
    for (std::size_t i = sizeof scheme - 1; i < uri.size(); ++i) {
        // The length test must stand before the digit tests, which read two characters ahead. An
        // escape that is cut short or has a wrong digit is copied as it is written.
        if (uri[i] == '%' && i + 2 < uri.size() && hex_digit(uri[i + 1]) >= 0 && hex_digit(uri[i + 2]) >= 0) {
            path += static_cast<char>(hex_digit(uri[i + 1]) * 16 + hex_digit(uri[i + 2]));
            // Together with the loop's own step this passes the percent sign and its two digits.
            i += 2;
        } else {
            path += uri[i];
        }
    }
    return path;
}

// Escaping works on bytes, so a character of several UTF-8 bytes becomes several escapes. The
// slash stays plain to keep the path's structure. The loop variable is unsigned so that a byte
// above 0x7F prints as two digits, which the four-byte buffer relies on.
std::string path_to_uri(const std::string& path) {
    std::string uri = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            uri += escaped;
        }
    }
    return uri;
}

// ---- the run's facts by line ----

void analysis::index() {
    // The lists hold indices into the facts, so they are rebuilt from nothing and have to be built
    // again whenever the facts are replaced.
    by_line* lists[] = {&uses_at_, &uses_via_, &definitions_at_, &lines_at_, &lines_via_};
    for (by_line* l : lists) l->clear();
    files_.clear();
    // Counting starts at 1 because file_number answers 0 for an unknown path. If a path occurs
    // twice, the first number stays.
    for (uint32_t i = 1; i < facts.files.size(); ++i) files_.emplace(facts.files[i], i);
    auto add = [](by_line& list, const trovix::source_place& p, std::size_t i, bool via) {
        // A via entry is added only when the invocation stands at another place than the line
        // itself. Without that test an ordinary line would appear in both lists and look like its
        // own expansion.
        if (!via) list.emplace_back(key(p.file, p.line), static_cast<uint32_t>(i));
        else if (p.via_file != p.file || p.via_line != p.line)
            list.emplace_back(key(p.via_file, p.via_line), static_cast<uint32_t>(i));
    };
    for (std::size_t i = 0; i < facts.uses.size(); ++i) {
        add(uses_at_, facts.uses[i].at, i, false);
        add(uses_via_, facts.uses[i].at, i, true);
    }
    for (std::size_t i = 0; i < facts.symbols.size(); ++i)
        if (facts.symbols[i].defined.line > 0) add(definitions_at_, facts.symbols[i].defined, i, false);
    for (std::size_t i = 0; i < facts.lines.size(); ++i) {
        add(lines_at_, facts.lines[i].at, i, false);
        add(lines_via_, facts.lines[i].at, i, true);
    }
    for (by_line* l : lists) {
        // found_at's binary search depends on this order. Sorting whole pairs also keeps the
        // records of one line in the order of the facts.
        std::sort(l->begin(), l->end());
        l->shrink_to_fit();
    }
}

// The path is compared exactly as the run recorded it. Callers test for 0 before they use the
// number.
uint32_t analysis::file_number(const std::string& path) const {
    auto at = files_.find(path);
    return at == files_.end() ? 0 : at->second;
}
analysis::found analysis::uses_at(uint32_t file, int line) const { return found_at(uses_at_, file, line); }
analysis::found analysis::uses_via(uint32_t file, int line) const { return found_at(uses_via_, file, line); }
analysis::found analysis::definitions_at(uint32_t file, int line) const { return found_at(definitions_at_, file, line); }
analysis::found analysis::lines_at(uint32_t file, int line) const { return found_at(lines_at_, file, line); }
analysis::found analysis::lines_via(uint32_t file, int line) const { return found_at(lines_via_, file, line); }

// ---- lines, words and columns ----

std::string_view line_of(const std::string& text, int n) {
    // The line number is zero-based. The result is a view into text, which must outlive it; it
    // excludes the line end, with a carriage return dropped too, and is empty when the text has
    // too few lines.
    std::size_t at = 0;
    for (int i = 0; i < n; ++i) {
        at = text.find('\n', at);
        if (at == std::string::npos) return {};
        ++at;
    }
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at && text[end - 1] == '\r') --end;
    return std::string_view(text).substr(at, end - at);
}

word_span word_at(std::string_view line, int column) {
    const int n = static_cast<int>(line.size());
    // The column may lie outside the line and is pulled in first. The span then grows both ways,
    // so a cursor just behind a word still finds it: in "lda foo", column 3 gives {0, 3} and
    // column 4 gives {4, 7}. With no name character on either side the span is empty.
    column = std::clamp(column, 0, n);
    int start = column, end = column;
    while (start > 0 && is_name_char(static_cast<unsigned char>(line[start - 1]))) --start;
    while (end < n && is_name_char(static_cast<unsigned char>(line[end]))) ++end;
    return {start, end};
}

int byte_column(std::string_view line, int column, bool utf8) {
    if (column <= 0) return 0;
    // With UTF-8 positions the client's column already is a byte offset and only needs its upper
    // limit.
    if (utf8) return std::min(column, static_cast<int>(line.size()));
    int units = 0;
    std::size_t i = 0;
    while (i < line.size() && units < column) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        // The lead byte tells the length of the sequence. Only a four-byte one takes two UTF-16
        // units, so after one such character column 2 is byte 4; column 1, in the middle of the
        // pair, also lands on byte 4.
        const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        units += length == 4 ? 2 : 1;
        i += static_cast<std::size_t>(length);
    }
    // A sequence cut off by the end of the line can carry i past it, hence the limit.
    return static_cast<int>(std::min(i, line.size()));
}

// The counterpart of byte_column: it counts the units of the characters that begin before the
// given byte. After a two-byte character, byte 2 is column 1 in UTF-16 and stays 2 in UTF-8.
int client_column(std::string_view line, int byte, bool utf8) {
    byte = std::clamp(byte, 0, static_cast<int>(line.size()));
    if (utf8) return byte;
    int units = 0;
    for (int i = 0; i < byte;) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        units += length == 4 ? 2 : 1;
        i += length;
    }
    return units;
}

// ---- places ----

json place_finder::range(const std::string& path, int line, const std::string& name) const {
    // The place narrows as far as the text allows: the name's own span, else the whole line, else
    // an empty range at the line's start when there is no text to read.
    const std::string* text = texts(path);
    const int at = line > 0 ? line - 1 : 0;
    if (text) {
        const std::string_view l = line_of(*text, at);
        // Case is ignored here even for a run that tells cases apart, since this only looks for
        // where the name stands on a line already known.
        if (auto w = find_word(l, name, true))
            return {{"start", position(at, client_column(l, w->start, utf8))},
                    {"end", position(at, client_column(l, w->end, utf8))}};
        return {{"start", position(at, 0)}, {"end", position(at, client_column(l, static_cast<int>(l.size()), utf8))}};
    }
    return {{"start", position(at, 0)}, {"end", position(at, 0)}};
}

json place_finder::location(const std::string& path, int line, const std::string& name) const {
    return {{"uri", uri(path)}, {"range", range(path, line, name)}};
}

// ---- navigation ----

std::optional<std::size_t> symbol_at(const analysis& a, const std::string& path, int line, std::string_view word) {
    // The nearest evidence wins: a use recorded on the line, then a definition there, then a use
    // in an expansion invoked there, and last a search by name through the whole run. The line is
    // counted from one, as in the facts.
    if (word.empty()) return std::nullopt;
    const uint32_t file = a.file_number(path);
    if (file) {
        for (std::size_t u : a.uses_at(file, line))
            if (same_name(a, a.facts.uses[u].written, word)) return a.facts.uses[u].symbol;
        for (std::size_t s : a.definitions_at(file, line))
            if (same_name(a, a.facts.symbols[s].name, word)) return s;
        // A name given to a macro as an argument is read in its expansion.
        for (std::size_t u : a.uses_via(file, line))
            if (same_name(a, a.facts.uses[u].written, word)) return a.facts.uses[u].symbol;
    }
    // Elsewhere (a line the run skipped, a comment): the name defined, if it is one name.
    std::optional<std::size_t> any;
    for (std::size_t s = 0; s < a.facts.symbols.size(); ++s) {
        const trovix::symbol_fact& f = a.facts.symbols[s];
        // Temporary labels and labels of expansions can share a name between scopes, so the bare
        // name does not tell which one is meant.
        if (f.what == kind::temporary_label || f.what == kind::macro_label || !same_name(a, f.name, word)) continue;
        // A symbol with a defining place ends the search at once; the first one without, such as
        // an external, is kept only as a fallback.
        if (f.defined.line > 0) return s;
        if (!any) any = s;
    }
    return any;
}

json definition(const analysis& a, const place_finder& at, const std::string& path, int line, std::string_view word) {
    const uint32_t file = a.file_number(path);
    // An include on the line is tried before symbols and leads to the top of the included file.
    // The word has to be part of the include's text unless it is empty, and an include with file
    // number 0 is passed over.
    for (const trovix::include_fact& inc : a.facts.includes)
        if (file && inc.at.file == file && inc.at.line == line && inc.path &&
            (word.empty() || inc.written.find(word) != std::string::npos))
            return {{"uri", at.uri(a.facts.files[inc.path])},
                    {"range", {{"start", position(0, 0)}, {"end", position(0, 0)}}}};
    const auto s = symbol_at(a, path, line, word);
    if (!s) return nullptr;
    json out = json::array();
    for (std::size_t each : symbols_like(a, *s)) {
        const trovix::symbol_fact& f = a.facts.symbols[each];
        if (f.defined.line <= 0) continue;
        out.push_back(at.location(a.facts.files[f.defined.file], f.defined.line, f.name));
        break;   // the expansions' labels share their body line
    }
    // The answer is one location or null, not a list; an external symbol without a defining line
    // ends as null.
    return out.empty() ? json(nullptr) : out[0];
}

json references(const analysis& a, const place_finder& at, const std::string& path, int line, std::string_view word,
                bool with_definition) {
    const auto s = symbol_at(a, path, line, word);
    json out = json::array();
    if (!s) return out;
    // One place is reported once per file and line. This merges the repeated expansions of a macro
    // body, and also two uses of the name on one line.
    std::set<std::pair<uint32_t, int>> seen;
    auto add = [&](uint32_t file, int l, const std::string& name) {
        if (l <= 0 || !seen.emplace(file, l).second) return;
        out.push_back(at.location(a.facts.files[file], l, name));
    };
    const std::vector<std::size_t> group = symbols_like(a, *s);
    const trovix::symbol_fact& f = a.facts.symbols[*s];
    if (with_definition) add(f.defined.file, f.defined.line, f.name);
    // For a label of an expansion, the uses from all its expansions count as uses of the same
    // label.
    std::set<std::size_t> members(group.begin(), group.end());
    for (const trovix::use_fact& u : a.facts.uses) {
        if (!members.count(u.symbol)) continue;
        // A name that is not written on its body line came in an argument: the invocation.
        const std::string* text = at.texts(a.facts.files[u.at.file]);
        // If a body line reads "lda value" and the macro is invoked with count for value, the use
        // of count is not found on the body line and is reported at the invocation instead.
        // Without the file's text the recorded line is taken as it is.
        const bool written_there =
            !text || find_word(line_of(*text, u.at.line - 1), u.written, true).has_value();
        if (written_there) add(u.at.file, u.at.line, u.written);
        else add(u.at.via_file, u.at.via_line, u.written);
    }
    return out;
}

json document_symbols(const analysis& a, const place_finder& at, const std::string& path, const std::string& text) {
    const uint32_t file = a.file_number(path);
    json out = json::array();
    if (!file) return out;
    // One more than the number of line breaks, so a last line without a break is counted too.
    const int last_line = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    // last is also a marker until the ends are worked out: 0 is a label whose end is still open,
    // -1 a temporary label, which becomes a child.
    struct item { int line, last; std::size_t symbol; };
    std::vector<item> labels;
    std::set<std::pair<std::string, int>> seen;
    auto entry = [&](const std::string& name, const std::string& detail, int sk, int first, int last) {
        // The protocol wants the selection range inside the whole range. The whole therefore
        // starts at column 0 of the first line and ends where the selection ends, or at the end of
        // the last line when the symbol spans several.
        const json selection = at.range(path, first, name);
        json whole = {{"start", position(first - 1, 0)}, {"end", selection["end"]}};
        if (last > first) {
            const std::string_view end_line = line_of(text, last - 1);
            whole["end"] = position(last - 1, client_column(end_line, static_cast<int>(end_line.size()), at.utf8));
        }
        return json{{"name", name}, {"detail", detail}, {"kind", sk}, {"range", whole}, {"selectionRange", selection}};
    };
    for (std::size_t s = 0; s < a.facts.symbols.size(); ++s) {
        const trovix::symbol_fact& f = a.facts.symbols[s];
        if (f.defined.file != file || f.defined.line <= 0 || f.what == kind::external) continue;
        if (made_by_assembler(f.name)) continue;
        if (f.what == kind::macro_label) continue;   // the macro's own: one per expansion
        // A symbol that came out of an expansion has a different invocation place; only names
        // written directly at their line belong in the outline.
        if (f.defined.via_file != f.defined.file || f.defined.via_line != f.defined.line) continue;
        if (!seen.emplace(f.name, f.defined.line).second) continue;
        if (f.what == kind::label) {
            labels.push_back({f.defined.line, 0, s});
            continue;
        }
        if (f.what == kind::temporary_label) {
            labels.push_back({f.defined.line, -1, s});
            continue;
        }
        const int last = f.what == kind::macro && f.last_line > 0 ? f.last_line : f.defined.line;
        out.push_back(entry(f.name, kind_name(f.what), symbol_kind(f.what), f.defined.line, last));
    }
    // A label reaches to the line before the next one; its temporary labels are its children.
    std::sort(labels.begin(), labels.end(), [](const item& x, const item& y) { return x.line < y.line; });
    // Collected after the sort, so that the next entry here is the next label down the file.
    std::vector<std::size_t> globals;
    for (std::size_t i = 0; i < labels.size(); ++i)
        if (labels[i].last == 0) globals.push_back(i);
    for (std::size_t g = 0; g < globals.size(); ++g) {
        item& it = labels[globals[g]];
        it.last = g + 1 < globals.size() ? labels[globals[g + 1]].line - 1 : last_line;
    }
    // This points into the array out, and growing the array can move its elements. It holds
    // because out gets a child only while parent is still null, and each new label sets parent
    // again after its own insertion.
    json* parent = nullptr;
    for (const item& it : labels) {
        const trovix::symbol_fact& f = a.facts.symbols[it.symbol];
        if (it.last < 0) {
            json child = entry(f.name, kind_name(f.what), symbol_kind(f.what), it.line, it.line);
            if (parent) (*parent)["children"].push_back(std::move(child));
            else out.push_back(std::move(child));
            continue;
        }
        out.push_back(entry(f.name, f.area.empty() ? "label" : "label in " + f.area, symbol_kind(f.what), it.line,
                            std::max(it.line, it.last)));
        out.back()["children"] = json::array();
        parent = &out.back();
    }
    for (const trovix::stretch_fact& st : a.facts.stretches) {
        if (st.begins.file != file || st.begins.line <= 0) continue;
        // A stretch without a name is listed by its directive. The kinds are the protocol's Array
        // (18) for a literal and Module (2) for a section, and the end is kept from lying before
        // the beginning.
        out.push_back(entry(st.name.empty() ? (st.literal ? ".literal" : ".section") : st.name,
                            st.literal ? "literal" : "section", st.literal ? 18 : 2, st.begins.line,
                            std::max(st.ends, st.begins.line)));
    }
    return out;
}

json workspace_symbols(const std::vector<const analysis*>& runs, const place_finder& at, std::string_view query) {
    json out = json::array();
    const std::string wanted = lower(query);
    // Shared by all the runs, so a symbol in a file that several of them read appears once.
    std::set<std::tuple<std::string, std::string, int>> seen;
    constexpr std::size_t MOST = 1000;
    for (const analysis* a : runs) {
        for (const trovix::symbol_fact& f : a->facts.symbols) {
            // The limit counts the results of all runs together and ends the whole search, not
            // just the current run.
            if (out.size() >= MOST) return out;
            if (f.defined.line <= 0 || f.what == kind::macro_label || f.what == kind::temporary_label) continue;
            if (made_by_assembler(f.name)) continue;
            // The query may match anywhere in the name, in either case; an empty query matches
            // every name that gets this far.
            if (lower(f.name).find(wanted) == std::string::npos) continue;
            const std::string& file = a->facts.files[f.defined.file];
            if (!seen.emplace(f.name, file, f.defined.line).second) continue;
            out.push_back({{"name", f.name}, {"kind", symbol_kind(f.what)},
                           {"location", at.location(file, f.defined.line, f.name)},
                           {"containerName", kind_name(f.what)}});
        }
    }
    return out;
}

json hover(const analysis* a, const std::string& path, int line, std::string_view line_text, int column) {
    const word_span w = word_at(line_text, column);
    const std::string_view word = line_text.substr(w.start, w.end - w.start);
    std::string text;
    const language_word* builtin = word.empty() ? nullptr : find_language_word(word);
    const auto statement = statement_word(line_text);
    // The cursor is on the statement word when both spans start at the same byte; the last test
    // rules out an empty word.
    const bool on_statement_word = statement && statement->start == w.start && w.end > w.start;
    // A built-in word in the statement's place means the instruction or directive, so a symbol of
    // the same name is not looked up there. In an operand the symbol is looked up.
    if (a && !word.empty() && !(builtin && on_statement_word)) {
        if (auto s = symbol_at(*a, path, line, word)) text = symbol_text(*a, *s);
    }
    // What the line placed is shown only if no symbol text was found, and only on the statement
    // word or on a spot without a word.
    if (a && text.empty() && (on_statement_word || word.empty())) {
        const uint32_t file = a->file_number(path);
        const analysis::found own = file ? a->lines_at(file, line) : analysis::found{};
        const analysis::found via = file ? a->lines_via(file, line) : analysis::found{};
        if (!own.empty() || !via.empty()) text = line_text_of(*a, own, via);
        // A macro can be found here only if its name is also a built-in word, as the lookup above
        // leaves that case out. Its text then goes above what the line placed.
        if (auto s = symbol_at(*a, path, line, word); s && a->facts.symbols[*s].what == kind::macro)
            text = symbol_text(*a, *s) + (text.empty() ? "" : "\n\n---\n\n" + text);
    }
    // Outside the statement's place only register names are explained, so an operand that shares
    // its name with an instruction does not bring up that instruction's text.
    if (builtin && (on_statement_word || builtin->kind == language_word::register_name)) {
        if (!text.empty()) text += "\n\n---\n\n";
        text += word_text(*builtin);
    }
    if (text.empty()) return nullptr;
    return markdown(text);
}

json completion(const analysis* a, const std::string& path, int line, std::string_view line_text, int column) {
    const int at = std::clamp(column, 0, static_cast<int>(line_text.size()));
    int start = at;
    while (start > 0 && is_name_char(static_cast<unsigned char>(line_text[start - 1]))) --start;
    // Only the part of the word left of the cursor filters the items; an empty prefix lets every
    // name through.
    const std::string prefix = lower(line_text.substr(start, at - start));
    // At the statement's place: words that begin statements; elsewhere: operands.
    const auto statement = statement_word(line_text);
    // With the cursor after "  ld" both the word and the statement start at 2, so statements are
    // offered. After "  lda x" the word starts at 6, behind the statement, so operands are.
    const bool statement_place = !statement || statement->start >= start;
    // The attribute words stand in the list of an .area statement.
    const bool in_area_list = statement && lower(line_text.substr(statement->start, statement->end - statement->start)) == ".area" &&
                              line_text.substr(0, at).find('(') != std::string_view::npos;
    json items = json::array();
    constexpr std::size_t MOST = 2000;
    bool cut = false;
    auto wanted = [&](std::string_view name) { return lower(name).rfind(prefix, 0) == 0; };
    for (const language_word& w : language_words()) {
        const bool begins = w.kind == language_word::mnemonic || w.kind == language_word::directive;
        // Mnemonics and directives belong to the statement's place and the other language words to
        // operands; a mismatch either way is skipped.
        if (begins != statement_place || !wanted(w.name)) continue;
        if (w.kind == language_word::attribute && !in_area_list) continue;
        std::string first_form = w.forms ? w.forms : "";
        first_form = first_form.substr(0, first_form.find('\n'));
        // The protocol's CompletionItemKind: 6 is Variable, 14 is Keyword.
        items.push_back({{"label", w.name}, {"kind", w.kind == language_word::register_name ? 6 : 14},
                         {"detail", first_form.empty() ? w.summary : first_form},
                         {"documentation", {{"kind", "markdown"}, {"value", word_text(w)}}}});
    }
    if (a) {
        // Temporary labels of the scope around the line: between the labels before and after it.
        const uint32_t file = a->file_number(path);
        int scope_from = 0, scope_to = 1 << 30;
        for (const trovix::symbol_fact& f : a->facts.symbols) {
            if (f.what != kind::label || f.defined.file != file || f.defined.line <= 0) continue;
            if (f.defined.line <= line) scope_from = std::max(scope_from, f.defined.line);
            else scope_to = std::min(scope_to, f.defined.line);
        }
        std::set<std::string> seen;
        for (const trovix::symbol_fact& f : a->facts.symbols) {
            // The language words already added count towards the limit. Stopping here marks the
            // list as incomplete, which tells the client to ask again as more is typed.
            if (items.size() >= MOST) {
                cut = true;
                break;
            }
            if (f.what == kind::macro_label || made_by_assembler(f.name)) continue;
            // Macros are offered where a statement begins and other symbols in operands; a text
            // define is offered in both places.
            if ((f.what == kind::macro) != statement_place && f.what != kind::define) continue;
            if (f.what == kind::temporary_label &&
                (f.defined.file != file || f.defined.line < scope_from || f.defined.line >= scope_to))
                continue;
            if (!wanted(f.name) || !seen.insert(f.name).second) continue;
            json item = {{"label", f.name}, {"kind", completion_kind(f.what)}, {"detail", kind_name(f.what)}};
            if (f.what == kind::macro) {
                std::string params;
                for (std::size_t i = 0; i < f.parameters.size(); ++i) params += (i ? ", " : "") + f.parameters[i];
                item["detail"] = "macro(" + params + ")";
            } else if (f.has_value) {
                item["detail"] = std::string(kind_name(f.what)) + " = 0x" + hex(f.value) +
                                 (f.area.empty() ? "" : " in " + f.area);
            }
            items.push_back(std::move(item));
        }
    }
    return {{"isIncomplete", cut}, {"items", items}};
}

json signature_help(const analysis* a, std::string_view line_text, int column) {
    if (!a) return nullptr;
    const auto statement = statement_word(line_text);
    // Until the cursor is past the name there are no arguments to help with.
    if (!statement || column < statement->end) return nullptr;
    const std::string_view name = line_text.substr(statement->start, statement->end - statement->start);
    for (const trovix::symbol_fact& f : a->facts.symbols) {
        if (f.what != kind::macro || !same_name(*a, f.name, name)) continue;
        std::string label = f.name + " ";
        json parameters = json::array();
        for (std::size_t i = 0; i < f.parameters.size(); ++i) {
            if (i) label += ", ";
            // The protocol accepts a parameter as a pair of offsets into the label. For a macro
            // put with a and b the label is "put a, b", and the pairs are 4 to 5 and 7 to 8.
            const int from = static_cast<int>(label.size());
            label += f.parameters[i];
            parameters.push_back({{"label", {from, static_cast<int>(label.size())}}});
        }
        int active = 0;
        const int to = std::min(column, static_cast<int>(line_text.size()));
        // Each comma between the name and the cursor moves on by one parameter: "put 1, 2" with
        // the cursor at the end gives 1, the second.
        for (int i = statement->end; i < to; ++i)
            if (line_text[i] == ',') ++active;
        json signature = {{"label", label}, {"parameters", parameters}};
        if (!f.text.empty()) signature["documentation"] = {{"kind", "markdown"}, {"value", "```\n" + f.text[0] + "\n```"}};
        // Surplus commas stay on the last parameter, and the inner maximum keeps the index at 0
        // for a macro without parameters.
        return {{"signatures", json::array({signature})}, {"activeSignature", 0},
                {"activeParameter", std::min<int>(active, std::max<int>(0, static_cast<int>(f.parameters.size()) - 1))}};
    }
    return nullptr;
}

}  // namespace trovix_lsp
