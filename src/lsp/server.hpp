// trovix-lsp: the assembler in the editor. A Language Server Protocol server over standard
// input and output that assembles each open document from its unsaved text (include files from
// the open documents where the editor has them, from disk otherwise) and publishes what the run
// says as diagnostics, in the file where each message arises.
#pragma once

#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace trovix_lsp {

using json = nlohmann::json;

// The largest message the server reads; a longer one is passed over and answered with an error.
constexpr std::size_t MESSAGE_MAX = std::size_t{64} << 20;

struct document {
    std::string uri;
    std::string path;   // the file the text stands for
    std::string text;
    long version = 0;
};

class server {
public:
    // One message of the client, as its JSON text: what the server sends back, in order
    // (answers and notifications). Never throws: a message it cannot take is answered with an
    // error when it is a request.
    std::vector<json> handle(const std::string& message);
    // An answer for a message that could not be read (too large, framing broken).
    static json refusal(int code, const std::string& why);

    bool exited() const { return exited_; }
    int exit_status() const { return shutdown_ ? 0 : 1; }

private:
    std::vector<json> dispatch(const json& message);
    std::vector<json> open(const json& params);
    std::vector<json> change(const json& params);
    std::vector<json> close(const json& params);
    std::vector<json> diagnose(const std::string& uri);

    std::map<std::string, document> documents_;                 // by URI
    std::map<std::string, std::set<std::string>> published_;    // by document: URIs given messages
    bool shutdown_ = false;
    bool exited_ = false;
};

// Reads framed messages (Content-Length headers) from in and writes the server's on out, until
// the client says exit or the input ends. Returns the status the process ends with.
int serve(std::istream& in, std::ostream& out, server& s);

// file:// URIs and the paths they name.
std::string uri_to_path(const std::string& uri);
std::string path_to_uri(const std::string& path);

}  // namespace trovix_lsp
