// What the editor asks of a run: where a name is defined and read, the symbols of a file, what a
// line assembled to, what may be written at a place. Each answer is read off the facts of the
// last run of the main file that reads the document (the document itself, or a file including
// it), and the texts of the lines.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>
#include <trovix/trovix.hpp>

namespace trovix_lsp {

using json = nlohmann::json;

// The text of a file: an open document's, else the file on disk (null when there is none).
using text_lookup = std::function<const std::string*(const std::string& path)>;

// One run of a main file and what it found, with the facts found again by line.
struct analysis {
    std::string main;   // the file assembled, absolute
    bool case_fold = false;
    trovix::run_facts facts;

    // Built by index() after the run: by (file, line), the uses, definitions and placed lines
    // there (a line's own, and those of the expansions it invoked).
    void index();
    uint32_t file_number(const std::string& path) const;   // 0: not a file of the run
    // The indexes of the facts at a line, in the order the run met them.
    using found = std::vector<std::size_t>;
    found uses_at(uint32_t file, int line) const;
    found uses_via(uint32_t file, int line) const;
    found definitions_at(uint32_t file, int line) const;
    found lines_at(uint32_t file, int line) const;
    found lines_via(uint32_t file, int line) const;

private:
    // (file and line, index of the fact), sorted: a few bytes a fact, however many lines.
    using by_line = std::vector<std::pair<uint64_t, uint32_t>>;
    std::unordered_map<std::string, uint32_t> files_;
    by_line uses_at_, uses_via_, definitions_at_, lines_at_, lines_via_;
};

// ---- lines, words and columns ----
// Line n (from 0) of a text, without its line end; empty past the end.
std::string_view line_of(const std::string& text, int n);
// The name around byte column `column` of the line: [start, end); start == end when none.
struct word_span { int start = 0, end = 0; };
word_span word_at(std::string_view line, int column);
// Columns as the protocol counts them (UTF-16 code units, or bytes when the client takes
// UTF-8) and as bytes of the line.
int byte_column(std::string_view line, int column, bool utf8);
int client_column(std::string_view line, int byte, bool utf8);

// ---- the answers, as the protocol's JSON; positions as bytes of lines from 0 ----
// A place in a file: its URI and the range of `name` on that line (the whole line when the
// name is not written there).
struct place_finder {
    const text_lookup& texts;
    bool utf8;
    // The URI of a file: an open document's as the client gave it, else made from the path.
    const std::function<std::string(const std::string& path)>& uri;
    json location(const std::string& path, int line, const std::string& name) const;
    json range(const std::string& path, int line, const std::string& name) const;
};

// The symbol named by the word at a place, if the run read or defined one there.
std::optional<std::size_t> symbol_at(const analysis& a, const std::string& path, int line, std::string_view word);

json definition(const analysis& a, const place_finder& at, const std::string& path, int line, std::string_view word);
json references(const analysis& a, const place_finder& at, const std::string& path, int line, std::string_view word,
                bool with_definition);
json document_symbols(const analysis& a, const place_finder& at, const std::string& path, const std::string& text);
// The symbols of every run given whose name holds the query (letter case aside).
json workspace_symbols(const std::vector<const analysis*>& runs, const place_finder& at, std::string_view query);
json hover(const analysis* a, const std::string& path, int line, std::string_view line_text, int column);
json completion(const analysis* a, const std::string& path, int line, std::string_view line_text, int column);
json signature_help(const analysis* a, std::string_view line_text, int column);

// LSP's URIs of files.
std::string uri_to_path(const std::string& uri);
std::string path_to_uri(const std::string& path);

}  // namespace trovix_lsp
