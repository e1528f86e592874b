// The protocol: requests and notifications of the client, the diagnostics of each open document.
#include "server.hpp"

#include <cctype>
#include <cstdio>
#include <istream>
#include <ostream>
#include <utility>

#include <trovix/trovix.hpp>

namespace trovix_lsp {

namespace {

// JSON-RPC error codes.
constexpr int PARSE_ERROR = -32700;
constexpr int INVALID_REQUEST = -32600;
constexpr int METHOD_NOT_FOUND = -32601;
constexpr int INVALID_PARAMS = -32602;
constexpr int INTERNAL_ERROR = -32603;
constexpr int SERVER_NOT_INITIALIZED = -32002;

json error_answer(const json& id, int code, const std::string& why) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", why}}}};
}

json answer(const json& id, json result) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

json notification(const char* method, json params) {
    return {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A line of the protocol (from 0) for a message's line (from 1; 0: the file as a whole).
json line_range(int line) {
    const int at = line > 0 ? line - 1 : 0;
    return {{"start", {{"line", at}, {"character", 0}}}, {"end", {{"line", at + 1}, {"character", 0}}}};
}

int severity_of(trovix::diagnostic::kind kind) {
    return kind == trovix::diagnostic::kind::warning ? 2 : 1;   // errors and fatal stops: 1
}

// A parameter of the message that must be there, with its type.
const json& member(const json& object, const char* name, json::value_t type) {
    if (!object.is_object() || !object.contains(name)) throw std::invalid_argument(std::string("no ") + name);
    const json& value = object.at(name);
    if (value.type() != type && !(type == json::value_t::number_integer && value.is_number_integer()))
        throw std::invalid_argument(std::string("bad ") + name);
    return value;
}

}  // namespace

std::string uri_to_path(const std::string& uri) {
    static constexpr char scheme[] = "file://";
    if (uri.compare(0, sizeof scheme - 1, scheme) != 0) return uri;
    std::string path;
    for (std::size_t i = sizeof scheme - 1; i < uri.size(); ++i) {
        if (uri[i] == '%' && i + 2 < uri.size() && hex_digit(uri[i + 1]) >= 0 && hex_digit(uri[i + 2]) >= 0) {
            path += static_cast<char>(hex_digit(uri[i + 1]) * 16 + hex_digit(uri[i + 2]));
            i += 2;
        } else {
            path += uri[i];
        }
    }
    return path;
}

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

json server::refusal(int code, const std::string& why) { return error_answer(nullptr, code, why); }

std::vector<json> server::handle(const std::string& message) {
    json parsed;
    try {
        parsed = json::parse(message);
    } catch (const json::exception&) {
        return {error_answer(nullptr, PARSE_ERROR, "the message is not JSON")};
    }
    const bool request = parsed.is_object() && parsed.contains("id") &&
                         (parsed["id"].is_number_integer() || parsed["id"].is_string());
    try {
        return dispatch(parsed);
    } catch (const std::exception& e) {
        if (request) return {error_answer(parsed["id"], INVALID_PARAMS, e.what())};
    } catch (...) {
        if (request) return {error_answer(parsed["id"], INTERNAL_ERROR, "the request failed")};
    }
    return {};
}

std::vector<json> server::dispatch(const json& message) {
    if (!message.is_object() || !message.contains("method") || !message["method"].is_string()) {
        // An answer of the client to a request of the server's carries no method: nothing to do.
        if (message.is_object() && message.contains("id") && (message.contains("result") || message.contains("error")))
            return {};
        return {error_answer(message.is_object() && message.contains("id") ? message["id"] : json(nullptr),
                             INVALID_REQUEST, "not a request or notification")};
    }
    const std::string method = message["method"];
    const bool request = message.contains("id");
    const json id = request ? message["id"] : json(nullptr);
    const json params = message.contains("params") ? message["params"] : json::object();

    if (method == "initialize") {
        json capabilities = {{"textDocumentSync", {{"openClose", true}, {"change", 1}}}};
        return {answer(id, {{"capabilities", capabilities},
                            {"serverInfo", {{"name", "trovix-lsp"}, {"version", TROVIX_VERSION}}}})};
    }
    if (method == "shutdown") {
        shutdown_ = true;
        return {answer(id, nullptr)};
    }
    if (method == "exit") {
        exited_ = true;
        return {};
    }
    if (shutdown_ && request) return {error_answer(id, INVALID_REQUEST, "the server is shut down")};
    if (method == "textDocument/didOpen") return open(params);
    if (method == "textDocument/didChange") return change(params);
    if (method == "textDocument/didClose") return close(params);
    if (request) return {error_answer(id, METHOD_NOT_FOUND, "no such method: " + method)};
    return {};   // a notification the server does not follow ($/cancelRequest, initialized, ...)
}

std::vector<json> server::open(const json& params) {
    const json& item = member(params, "textDocument", json::value_t::object);
    document d;
    d.uri = member(item, "uri", json::value_t::string).get<std::string>();
    d.path = uri_to_path(d.uri);
    d.text = member(item, "text", json::value_t::string).get<std::string>();
    if (item.contains("version") && item["version"].is_number_integer()) d.version = item["version"];
    const std::string uri = d.uri;
    documents_[uri] = std::move(d);
    return diagnose(uri);
}

std::vector<json> server::change(const json& params) {
    const json& item = member(params, "textDocument", json::value_t::object);
    const std::string uri = member(item, "uri", json::value_t::string);
    auto at = documents_.find(uri);
    if (at == documents_.end()) return {};
    const json& changes = member(params, "contentChanges", json::value_t::array);
    // The server asks for whole texts: the last change holds the document.
    for (const json& c : changes)
        if (c.is_object() && c.contains("text") && c["text"].is_string()) at->second.text = c["text"];
    if (item.contains("version") && item["version"].is_number_integer()) at->second.version = item["version"];
    return diagnose(uri);
}

std::vector<json> server::close(const json& params) {
    const json& item = member(params, "textDocument", json::value_t::object);
    const std::string uri = member(item, "uri", json::value_t::string);
    std::vector<json> out;
    for (const std::string& given : published_[uri])
        out.push_back(notification("textDocument/publishDiagnostics",
                                   {{"uri", given}, {"diagnostics", json::array()}}));
    published_.erase(uri);
    documents_.erase(uri);
    return out;
}

// The document assembled as it stands, with the open documents in the place of their files.
// Its messages go to the file where each arises; a file that had some last time and has none
// now is given an empty list.
std::vector<json> server::diagnose(const std::string& uri) {
    const document& d = documents_.at(uri);
    trovix::options o;
    o.source = d.path;
    o.no_listing = true;
    trovix::sources texts;
    for (const auto& [other_uri, other] : documents_) texts.add(other.path, other.text);
    std::map<std::string, json> by_uri;
    by_uri[uri] = json::array();
    // A file a message names as the run found it: a relative name is the document's folder's.
    const std::string folder = d.path.substr(0, d.path.rfind('/') + 1);
    auto file_uri = [&](const std::string& file) {
        return path_to_uri(!file.empty() && file[0] != '/' ? folder + file : file);
    };
    auto take = [&](const trovix::diagnostic& m) {
        const std::string where = m.file.empty() ? uri : file_uri(m.file);
        json related = json::array();
        for (const trovix::diagnostic_frame& f : m.chain)
            related.push_back({{"location", {{"uri", file_uri(f.file)}, {"range", line_range(f.line)}}},
                               {"message", f.macro.empty() ? std::string("included here")
                                                            : "in expansion of macro '" + f.macro + "'"}});
        json item = {{"range", line_range(m.file.empty() ? 0 : m.line)},
                     {"severity", severity_of(m.severity)},
                     {"source", "trovix"},
                     {"message", m.text}};
        if (!related.empty()) item["relatedInformation"] = std::move(related);
        by_uri[where].push_back(std::move(item));
    };
    trovix::assemble(o, texts, trovix::output_mode::memory, take);
    std::vector<json> out;
    std::set<std::string>& given = published_[uri];
    for (const std::string& old : given)
        if (!by_uri.count(old)) by_uri[old] = json::array();
    given.clear();
    for (auto& [where, list] : by_uri) {
        if (!list.empty()) given.insert(where);
        out.push_back(notification("textDocument/publishDiagnostics",
                                   {{"uri", where}, {"diagnostics", std::move(list)}}));
    }
    return out;
}

namespace {

void send(std::ostream& out, const json& message) {
    const std::string body = message.dump(-1, ' ', false, json::error_handler_t::replace);
    out << "Content-Length: " << body.size() << "\r\n\r\n" << body;
    out.flush();
}

}  // namespace

int serve(std::istream& in, std::ostream& out, server& s) {
    std::string line;
    while (!s.exited()) {
        // The headers: lines up to an empty one; only Content-Length counts.
        long long length = -1;
        bool any = false;
        std::size_t header_bytes = 0;
        while (std::getline(in, line)) {
            header_bytes += line.size() + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) {
                if (any) break;
                continue;   // blank lines between messages
            }
            any = true;
            static constexpr char name[] = "content-length:";
            std::string lower = line.substr(0, sizeof name - 1);
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (lower == name) {
                try {
                    length = std::stoll(line.substr(sizeof name - 1));
                } catch (const std::exception&) {
                    length = -1;
                }
            }
            if (header_bytes > 64 * 1024) break;
        }
        if (!in) return s.exit_status();
        if (length < 0) {
            send(out, server::refusal(-32700, "a message without a valid Content-Length"));
            continue;
        }
        if (static_cast<unsigned long long>(length) > MESSAGE_MAX) {
            in.ignore(length);
            send(out, server::refusal(-32600, "the message is larger than the server takes"));
            continue;
        }
        std::string body(static_cast<std::size_t>(length), '\0');
        in.read(body.data(), length);
        if (in.gcount() != length) return s.exit_status();
        for (const json& reply : s.handle(body)) send(out, reply);
    }
    return s.exit_status();
}

}  // namespace trovix_lsp
