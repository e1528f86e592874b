// The protocol: the messages of the client, the runs of the open documents and what they say.
#include "server.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>
#include <thread>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <utility>

#include <trovix/trovix.hpp>

#include "project.hpp"

namespace trovix_lsp {

namespace {

// JSON-RPC error codes.
constexpr int PARSE_ERROR = -32700;
constexpr int INVALID_REQUEST = -32600;
constexpr int METHOD_NOT_FOUND = -32601;
constexpr int INVALID_PARAMS = -32602;
constexpr int INTERNAL_ERROR = -32603;
// This code and the next are the Language Server Protocol's additions to the JSON-RPC ones above.
constexpr int SERVER_NOT_INITIALIZED = -32002;
constexpr int REQUEST_CANCELLED = -32800;

// A message the reader could not take, handed to the server's thread to answer.
constexpr char REFUSAL[] = "trovix-lsp refusal";

// id is null when the message's own id could not be read; otherwise it goes back exactly as it
// came, number or string, because the client matches answers by it.
json error_answer(const json& id, int code, const std::string& why) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", why}}}};
}

json answer(const json& id, json result) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

json notification(const char* method, json params) {
    return {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

// Serves two callers: read_messages queues it for a message it could not take, and answer_request
// returns it for a method it does not know. Both are recognised by the REFUSAL key, so take and
// dispatch have to look for that key before they treat the object as anything else.
json refusal(int code, const std::string& why) { return {{REFUSAL, code}, {"message", why}}; }

// A fraction, null, an object or an array is not accepted as an id; dispatch answers such a
// request with a null id.
bool is_request_id(const json& id) { return id.is_number_integer() || id.is_string(); }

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
    // The exception thrown here ends in take, which turns it into an INVALID_PARAMS answer for a
    // request and drops it for a notification. The returned reference points into object, so
    // object has to outlive it.
    if (!object.is_object() || !object.contains(name)) throw std::invalid_argument(std::string("no ") + name);
    const json& value = object.at(name);
    if (value.type() != type && !(type == json::value_t::number_integer && value.is_number_integer()))
        throw std::invalid_argument(std::string("bad ") + name);
    return value;
}

// Keeps the closing slash: "/a/b.s" gives "/a/". Without a slash rfind gives npos, npos + 1 wraps
// to 0 and the result is empty.
std::string folder_of(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

// The position of a request: its line (from 0) and the client's column.
std::pair<int, int> position_of(const json& params) {
    const json& p = member(params, "position", json::value_t::object);
    const long long line = member(p, "line", json::value_t::number_integer).get<long long>();
    const long long character = member(p, "character", json::value_t::number_integer).get<long long>();
    // A negative value becomes 0 and a huge one 1073741824. The upper bound stays well below the
    // largest int, so the line + 1 that answer_request computes cannot overflow.
    auto bounded = [](long long v) { return static_cast<int>(std::clamp<long long>(v, 0, 1 << 30)); };
    return {bounded(line), bounded(character)};
}

}  // namespace

server::server() {
    char here[4096];
    // The start folder serves twice later: relative document paths are resolved against it, and
    // assemble returns to it after each run.
    if (getcwd(here, sizeof here)) home_ = here;
}

server::~server() = default;

// ---- the two threads ----

void server::post(json message) {
    // The reader's thread puts messages in while serve takes them out, so inbox_ is touched only
    // under lock_.
    std::lock_guard<std::mutex> hold(lock_);
    inbox_.push_back(std::move(message));
    arrived_.notify_one();
}

// Reads framed messages until exit or the end of the input. A message whose text changes a
// document stops the run under way: its result would be old before it is published.
void server::read_messages(std::istream& in) {
    std::string line;
    for (;;) {
        // -1 stands for no usable length and is set afresh for each message, so that a length from
        // the message before cannot be carried over.
        long long length = -1;
        // Tells the blank line that ends a header from stray blank lines before one: only after at
        // least one header line does a blank line lead on to the body.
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
            // sizeof counts the closing zero, so 15 chars are compared. A shorter line gives a
            // shorter string and simply does not match.
            std::string lower = line.substr(0, sizeof name - 1);
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (lower == name) {
                try {
                    // stoll skips the blank after the colon, so "Content-Length: 42" gives 42.
                    // Text that is no number, or one out of range, throws and leaves the length
                    // invalid.
                    length = std::stoll(line.substr(sizeof name - 1));
                } catch (const std::exception&) {
                    length = -1;
                }
            }
            // The sum is checked after each header line; past 65536 bytes the header is read no
            // further, and without a length by then the message is refused below.
            if (header_bytes > 64 * 1024) break;
        }
        if (!in) break;
        if (length < 0) {
            post(refusal(PARSE_ERROR, "a message without a valid Content-Length"));
            continue;
        }
        // length is not negative here, so the cast to unsigned keeps its value.
        if (static_cast<unsigned long long>(length) > MESSAGE_MAX) {
            // The body is skipped, not just left: otherwise its bytes would be read as the header
            // of the next message.
            in.ignore(length);
            post(refusal(INVALID_REQUEST, "the message is larger than the server takes"));
            continue;
        }
        std::string body(static_cast<std::size_t>(length), '\0');
        in.read(body.data(), length);
        // Fewer bytes than announced means the input ended inside the body, so there is no whole
        // message to hand on.
        if (in.gcount() != length) break;
        // The false turns exceptions off: broken JSON gives a discarded value, and the reader's
        // thread goes on with the next message.
        json message = json::parse(body, nullptr, false);
        if (message.is_discarded()) {
            post(refusal(PARSE_ERROR, "the message is not JSON"));
            continue;
        }
        std::string method;
        if (message.is_object() && message.contains("method") && message["method"].is_string())
            method = message["method"].get<std::string>();
        // The flag is set here and not when the message is handled, because serve's thread may be
        // inside trovix::assemble, which watches this flag through controls.cancel; the message
        // itself waits in inbox_ until that run ends.
        if (method == "textDocument/didChange" || method == "textDocument/didOpen" ||
            method == "textDocument/didClose")
            stop_run_ = true;
        // Cancelling happens in the reader's thread, so it gets ahead of requests still waiting in
        // inbox_; in the queue it would come only after the request it is meant for. It is not
        // posted.
        if (method == "$/cancelRequest") {
            // The two branches give a temporary json whose life the const reference extends, so
            // params is a copy and stays usable to the end of the block.
            const json& params = message.contains("params") ? message["params"] : json();
            if (params.is_object() && params.contains("id") && is_request_id(params["id"])) {
                std::lock_guard<std::mutex> hold(lock_);
                // dump keeps the types apart: the number 1 is stored as 1 and the string as "1"
                // with its quotes. dispatch looks ids up in the same form.
                cancelled_requests_.insert(params["id"].dump());
            }
            continue;
        }
        post(std::move(message));
        // Nothing after exit is read, so this thread can be joined; input_ended_ stays unset,
        // since serve leaves its loop through exited_.
        if (method == "exit") return;
    }
    // Set under the lock, so that serve cannot test its condition, miss the change and then wait
    // for a notice that has already gone by.
    std::lock_guard<std::mutex> hold(lock_);
    input_ended_ = true;
    arrived_.notify_one();
}

// One thread reads and queues; this one takes the messages, makes the runs and does all the
// writing. Documents, runs and due times therefore need no lock; only what both threads use is
// guarded by lock_ or, for stop_run_, polled during a run. The return value follows the protocol:
// 0 when shutdown came before the end, else 1.
int server::serve(std::istream& in, std::ostream& out) {
    out_ = &out;
    // A stream tied to the output flushes it before every read: from the reader's thread,
    // while this one writes.
    in.tie(nullptr);
    std::thread reader([this, &in] { read_messages(in); });
    for (;;) {
        std::optional<json> message;
        bool ended = false;
        {
            std::unique_lock<std::mutex> hold(lock_);
            // The condition is tested again after every wake-up, so a wake-up without cause does
            // not end the wait.
            auto ready = [this] { return !inbox_.empty() || input_ended_; };
            if (due_.empty()) {
                arrived_.wait(hold, ready);
            } else {
                // With runs pending the wait lasts at most until the earliest of them is due. If
                // that time passes without a message or the end of input, message stays empty,
                // ended stays false, and the loop goes on to run_due(false).
                clock::time_point soonest = clock::time_point::max();
                for (const auto& [main, when] : due_) soonest = std::min(soonest, when);
                arrived_.wait_until(hold, soonest, ready);
            }
            // Waiting messages go before the end of the input, so whatever the client sent before
            // it closed the stream is still handled.
            if (!inbox_.empty()) {
                message = std::move(inbox_.front());
                inbox_.pop_front();
            } else {
                ended = input_ended_;
            }
        }
        // The lock is released by now: the reader can queue messages and mark requests as
        // cancelled while this message is being handled.
        if (message) {
            take(*message);
            if (exited_) break;
        } else if (ended) {
            break;
        } else {
            run_due(false);
        }
    }
    // The reader is at its end in both cases: it has either passed on exit or met the end of the
    // input.
    reader.join();
    return shutdown_ ? 0 : 1;
}

void server::send(json message) {
    // The replace handler puts U+FFFD for bytes that are not UTF-8, where the default would throw;
    // source texts and file names may hold such bytes. The length below counts the bytes of this
    // finished string, not its characters.
    const std::string body = message.dump(-1, ' ', false, json::error_handler_t::replace);
    *out_ << "Content-Length: " << body.size() << "\r\n\r\n" << body;
    // The client waits for complete messages, so nothing may stay behind in the stream's buffer.
    out_->flush();
}

// ---- messages ----

void server::take(const json& message) {
    // The reader does not write to the client itself; its refusals come through the queue and are
    // answered here with a null id, in order with the other answers.
    if (message.is_object() && message.contains(REFUSAL)) {
        send(error_answer(nullptr, message[REFUSAL].get<int>(), message["message"].get<std::string>()));
        return;
    }
    // Worked out before dispatch, so that both handlers below know whether anyone waits for an
    // answer. A notification that fails is dropped without a word, as JSON-RPC wants.
    const bool request = message.is_object() && message.contains("id") && is_request_id(message["id"]);
    try {
        dispatch(message);
    } catch (const std::exception& e) {
        if (request) send(error_answer(message["id"], INVALID_PARAMS, e.what()));
    } catch (...) {
        if (request) send(error_answer(message["id"], INTERNAL_ERROR, "the request failed"));
    }
}

// The order of the checks matters: the form of the message and of its id come first, then
// initialize, shutdown and exit, which have to work in any state, then the tests for cancelled,
// shut down and not initialized, and only then the requests that need runs.
void server::dispatch(const json& message) {
    if (!message.is_object() || !message.contains("method") || !message["method"].is_string()) {
        // An answer of the client to a request of the server's carries no method: nothing to do.
        if (message.is_object() && message.contains("id") && (message.contains("result") || message.contains("error")))
            return;
        send(error_answer(message.is_object() && message.contains("id") ? message["id"] : json(nullptr),
                          INVALID_REQUEST, "not a request or notification"));
        return;
    }
    const std::string method = message["method"];
    const bool request = message.contains("id");
    const json id = request ? message["id"] : json(nullptr);
    if (request && !is_request_id(id)) {
        send(error_answer(nullptr, INVALID_REQUEST, "a request id is a number or a string"));
        return;
    }
    // Missing params become an empty object, so member reports the first missing name and the
    // client gets an ordinary INVALID_PARAMS answer.
    const json params = message.contains("params") ? message["params"] : json::object();

    if (method == "initialize") {
        if (!request) return;
        initialize(params, id);
        return;
    }
    if (method == "shutdown") {
        shutdown_ = true;
        if (request) send(answer(id, nullptr));
        return;
    }
    if (method == "exit") {
        exited_ = true;
        return;
    }
    if (request) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            // erase both asks and forgets: it gives 1 when the id was cancelled, and the same id
            // can be used again afterwards. This is the only place a cancellation is looked up, so
            // one that arrives later does not stop a request already being answered.
            if (cancelled_requests_.erase(id.dump())) {
                send(error_answer(id, REQUEST_CANCELLED, "the request was cancelled"));
                return;
            }
        }
        if (shutdown_) {
            send(error_answer(id, INVALID_REQUEST, "the server is shut down"));
            return;
        }
        if (!initialized_) {
            send(error_answer(id, SERVER_NOT_INITIALIZED, "initialize comes first"));
            return;
        }
        // Answers are read off the runs of the texts as they stand now.
        run_due(true);
        json result = answer_request(method, params);
        // answer_request has no id at hand, so it signals an unknown method by a refusal, and the
        // error is put together here.
        if (result.is_object() && result.contains(REFUSAL)) {
            send(error_answer(id, METHOD_NOT_FOUND, "no such method: " + method));
            return;
        }
        send(answer(id, std::move(result)));
        return;
    }
    if (method == "textDocument/didOpen") open(params);
    else if (method == "textDocument/didChange") change(params);
    else if (method == "textDocument/didClose") close(params);
    else if (method == "workspace/didChangeWatchedFiles") watched_files(params);
    // other notifications (initialized, didSave, $/setTrace, ...) ask nothing of the server
}

void server::initialize(const json& params, const json& id) {
    initialized_ = true;
    if (params.is_object()) {
        // A uri that is null or no string is skipped, as clients send rootUri null when no folder
        // is open.
        auto add_root = [this](const json& uri) {
            if (uri.is_string()) roots_.push_back(uri_to_path(uri.get<std::string>()));
        };
        if (params.contains("workspaceFolders") && params["workspaceFolders"].is_array()) {
            for (const json& f : params["workspaceFolders"])
                if (f.is_object() && f.contains("uri")) add_root(f["uri"]);
        }
        // Roots are taken from one source only: the workspace folders, else rootUri, else
        // rootPath. The last is a plain path already and is not converted.
        if (roots_.empty() && params.contains("rootUri")) add_root(params["rootUri"]);
        if (roots_.empty() && params.contains("rootPath") && params["rootPath"].is_string())
            roots_.push_back(params["rootPath"].get<std::string>());
        if (params.contains("initializationOptions") && params["initializationOptions"].is_object()) {
            const json& o = params["initializationOptions"];
            // The delay is in milliseconds and is held between 0 and 10000: 20000 becomes 10000,
            // and -5 becomes 0, which makes a run due at once.
            if (o.contains("debounce") && o["debounce"].is_number_integer())
                debounce_ = std::chrono::milliseconds(std::clamp<long long>(o["debounce"].get<long long>(), 0, 10000));
        }
        // Columns in bytes when the client takes them: no counting of UTF-16 units.
        const json* general = nullptr;
        // Each level is tested before it is entered, because [] on a const json must not be used
        // with a key that is not there.
        if (params.contains("capabilities") && params["capabilities"].is_object() &&
            params["capabilities"].contains("general") && params["capabilities"]["general"].is_object())
            general = &params["capabilities"]["general"];
        if (general && general->contains("positionEncodings") && (*general)["positionEncodings"].is_array())
            for (const json& e : (*general)["positionEncodings"])
                if (e == "utf-8") utf8_ = true;
    }
    // change 1 asks for whole texts on every edit; change() depends on it, as it ignores ranges
    // and takes each text as the full document.
    json capabilities = {
        {"textDocumentSync", {{"openClose", true}, {"change", 1}}},
        {"definitionProvider", true},
        {"referencesProvider", true},
        {"documentSymbolProvider", true},
        {"workspaceSymbolProvider", true},
        {"hoverProvider", true},
        {"completionProvider", {{"triggerCharacters", json::array({"."})}, {"resolveProvider", false}}},
        {"signatureHelpProvider", {{"triggerCharacters", json::array({" ", ","})}}},
    };
    // Without this entry the protocol counts columns in UTF-16 units, which is what byte_column is
    // then told to convert from.
    if (utf8_) capabilities["positionEncoding"] = "utf-8";
    send(answer(id, {{"capabilities", capabilities},
                     {"serverInfo", {{"name", "trovix-lsp"}, {"version", TROVIX_VERSION}}}}));
}

// ---- documents ----

void server::open(const json& params) {
    const json& item = member(params, "textDocument", json::value_t::object);
    document d;
    d.uri = member(item, "uri", json::value_t::string).get<std::string>();
    d.path = absolute_path(home_ + "/", uri_to_path(d.uri));
    d.text = member(item, "text", json::value_t::string).get<std::string>();
    if (item.contains("version") && item["version"].is_number_integer()) d.version = item["version"];
    // Copied now, because d is moved into the map below and the path is needed after that.
    const std::string path = d.path;
    // Keeps the client's own spelling of the URI. Messages and places are sent back under it,
    // where path_to_uri might spell the same file differently.
    uri_by_path_[path] = d.uri;
    documents_[d.uri] = std::move(d);
    // A text read from disk earlier gives way to the open document; after a close the file is read
    // afresh.
    disk_texts_.erase(path);
    schedule_for(path);
}

void server::change(const json& params) {
    const json& item = member(params, "textDocument", json::value_t::object);
    const std::string uri = member(item, "uri", json::value_t::string);
    auto at = documents_.find(uri);
    // A change to a document that is not open has no text to replace and is ignored.
    if (at == documents_.end()) return;
    const json& changes = member(params, "contentChanges", json::value_t::array);
    // The server asks for whole texts: the last change holds the document.
    for (const json& c : changes)
        if (c.is_object() && c.contains("text") && c["text"].is_string()) at->second.text = c["text"];
    // The version goes out again with the messages in publish, so the client can tell which text
    // they belong to.
    if (item.contains("version") && item["version"].is_number_integer()) at->second.version = item["version"];
    schedule_for(at->second.path);
}

void server::close(const json& params) {
    const json& item = member(params, "textDocument", json::value_t::object);
    const std::string uri = member(item, "uri", json::value_t::string);
    auto at = documents_.find(uri);
    if (at == documents_.end()) return;
    // The path is copied first, since erasing the document ends the life of what at points to.
    const std::string path = at->second.path;
    documents_.erase(at);
    uri_by_path_.erase(path);
    if (runs_.count(path)) {
        // Its run goes; the open files it read are assembled through others, or alone.
        std::vector<std::string> read;
        // Collected before drop_run, because the list of files read belongs to the run that is
        // about to go. The documents it finds are those still open, as this one was erased above.
        for (const std::string& f : runs_[path]->facts.files)
            if (f != path && document_at(f)) read.push_back(f);
        drop_run(path);
        for (const std::string& f : read) schedule_for(f);
    } else {
        schedule_for(path);   // its includers read it from disk now
    }
    // A file no run reads keeps no messages.
    bool read = false;
    // file_number gives 0 for a file that the run did not read.
    for (const auto& [main, run] : runs_) read = read || run->file_number(path) != 0;
    if (!read && due_.empty()) {
        given_.erase(uri);
        send(notification("textDocument/publishDiagnostics", {{"uri", uri}, {"diagnostics", json::array()}}));
    }
}

// A changed project file can change which mains belong to a file, so the cached mains go along
// with the cached texts. emplace leaves a run that is already pending at its earlier time, whereas
// schedule would push it back.
void server::watched_files(const json&) {
    disk_texts_.clear();
    mains_cache_.clear();
    for (const auto& [main, run] : runs_) due_.emplace(main, clock::now() + debounce_);
}

std::string server::uri_of(const std::string& path) const {
    auto at = uri_by_path_.find(path);
    return at == uri_by_path_.end() ? path_to_uri(path) : at->second;
}

// The pointer leads into documents_ and ends with the closing of the document, so it is to be used
// at once and not kept.
const document* server::document_at(const std::string& path) const {
    auto at = uri_by_path_.find(path);
    if (at == uri_by_path_.end()) return nullptr;
    auto d = documents_.find(at->second);
    return d == documents_.end() ? nullptr : &d->second;
}

// An open document wins over the disk, so unsaved edits are seen; after that comes the cached
// copy, then the file itself. The pointer leads into documents_ or disk_texts_ and must not be
// kept across an edit, a close or a finished run, which clears disk_texts_.
const std::string* server::text_of(const std::string& path) {
    if (const document* d = document_at(path)) return &d->text;
    auto at = disk_texts_.find(path);
    if (at == disk_texts_.end()) {
        std::ifstream in(path, std::ios::binary);
        // A file that cannot be opened is not remembered, so one that appears later is found at
        // the next call.
        if (!in) return nullptr;
        std::ostringstream text;
        text << in.rdbuf();
        at = disk_texts_.emplace(path, text.str()).first;
    }
    return &at->second;
}

// ---- runs ----

// The main files whose runs read the file: those that include it, its own, the mains its
// project names for it; else the file alone.
std::vector<std::string> server::mains_of(const std::string& path) {
    std::vector<std::string> mains;
    for (const auto& [main, run] : runs_)
        if (main != path && run->file_number(path) != 0) mains.push_back(main);
    if (runs_.count(path)) mains.push_back(path);
    // Runs that already read the file settle the matter. The project is asked only when there are
    // none, since that may mean assembling its main files from disk.
    if (!mains.empty()) return mains;
    auto cached = mains_cache_.find(path);
    // An empty answer is cached too, so a file without mains does not cost a new search at each
    // edit; watched_files clears the cache.
    if (cached == mains_cache_.end()) cached = mains_cache_.emplace(path, mains_for(path, roots_)).first;
    if (!cached->second.empty()) return cached->second;
    return {path};
}

// There is one due time for each main file and every call moves it back, so quick typing gives a
// single run: with a debounce of 200 ms, edits at 0 and at 150 ms lead to one run at 350 ms.
void server::schedule(const std::string& main_path) { due_[main_path] = clock::now() + debounce_; }

void server::schedule_for(const std::string& path) {
    for (const std::string& main : mains_of(path)) schedule(main);
}

// A file's own run is preferred; otherwise the first run in the order of runs_ that read it
// serves. runs_ keeps ownership, and the pointer ends when that run is dropped or replaced.
// nullptr means that no run has read the file yet.
const analysis* server::analysis_for(const std::string& path) {
    auto own = runs_.find(path);
    if (own != runs_.end()) return own->second.get();
    for (const auto& [main, run] : runs_)
        if (run->file_number(path) != 0) return run.get();
    return nullptr;
}

// The runs due (all of them, or those whose debounce has passed), one at a time; a message
// waiting is taken first, unless all are asked for.
void server::run_due(bool all) {
    // due_ is searched from the start each round, since assemble may change it by dropping a run
    // with its due time or by scheduling a cancelled one again. When all are asked for, such a
    // cancelled run is made again at once, without waiting for its debounce.
    for (;;) {
        const clock::time_point now = clock::now();
        std::string next;
        for (const auto& [main, when] : due_)
            if (all || when <= now) {
                next = main;
                break;
            }
        if (next.empty()) return;
        // Taken out before the run and not after it, so that a due time set by assemble itself
        // when the run is cancelled is kept.
        due_.erase(next);
        try {
            assemble(next);
        } catch (const std::exception& e) {
            // The server goes on serving; the client hears why this file has no run.
            send(notification("window/logMessage",
                              {{"type", 1}, {"message", "trovix-lsp: " + next + ": " + e.what()}}));
        }
        if (!all) {
            // New messages may change the text the remaining runs would read, so those stay in
            // due_ and serve handles the messages first.
            std::lock_guard<std::mutex> hold(lock_);
            if (!inbox_.empty()) return;
        }
    }
}

void server::assemble(const std::string& main_path) {
    const document* main_doc = document_at(main_path);
    if (!main_doc && !std::ifstream(main_path)) {
        drop_run(main_path);   // neither open nor on disk any more
        return;
    }
    // The options are looked up anew for each run, so an edited project file takes effect with the
    // next one.
    project_options project = options_for(main_path, roots_);
    trovix::options o = project.options;
    // The project decides how the source is assembled, but not what is written: listing, object
    // and dependency outputs are turned off here, and the run below works in memory.
    o.source = main_path;
    o.no_listing = true;
    o.object.clear();
    o.listing.clear();
    o.deps.clear();
    o.deps_target.clear();
    o.program_name = "trovix";

    // The run is made in the main file's folder: the names it gives are relative to it.
    const std::string folder = folder_of(main_path);
    // Changes the working folder for as long as the object lives. The destructor goes back on
    // every way out, whether early return, cancelled run or exception. home is a reference to
    // home_, which outlives it.
    struct in_folder {
        const std::string& home;
        bool entered;
        in_folder(const std::string& there, const std::string& back) : home(back), entered(chdir(there.c_str()) == 0) {}
        ~in_folder() {
            if (entered && chdir(home.c_str()) != 0) { /* the runs name absolute files: nothing depends on it */ }
        }
    } here(folder, home_);
    if (!here.entered) return;
    trovix::sources texts;
    // Every open document is handed over, not just the main one, so that include files are read
    // with their unsaved edits.
    for (const auto& [uri, d] : documents_) texts.add(d.path, d.text);
    auto run = std::make_unique<analysis>();
    run->main = main_path;
    run->case_fold = o.case_fold;
    std::map<std::string, json> by_path;
    // An empty list for the main file makes sure it is published even when the run says nothing,
    // which clears what the client still shows from before.
    by_path[main_path] = json::array();
    auto take = [&](const trovix::diagnostic& m) {
        // The run names files relative to its folder, so they are made absolute to match the paths
        // used elsewhere. A message without a file is put down to the main file.
        const std::string where = m.file.empty() ? main_path : absolute_path(folder, m.file);
        json related = json::array();
        // The chain tells how the assembler got to the place: each frame is an include, or a macro
        // expansion when it names a macro, and becomes a related place the client can open.
        for (const trovix::diagnostic_frame& f : m.chain)
            related.push_back({{"location", {{"uri", uri_of(absolute_path(folder, f.file))}, {"range", line_range(f.line)}}},
                               {"message", f.macro.empty() ? std::string("included here")
                                                            : "in expansion of macro '" + f.macro + "'"}});
        json item = {{"range", line_range(m.file.empty() ? 0 : m.line)},
                     {"severity", severity_of(m.severity)},
                     {"source", "trovix"},
                     {"message", m.text}};
        if (!related.empty()) item["relatedInformation"] = std::move(related);
        by_path[where].push_back(std::move(item));
    };
    trovix::run_controls controls;
    controls.facts = &run->facts;
    controls.cancel = &stop_run_;
    // Cleared just before the run: the very message that scheduled this run has set the flag, and
    // left standing it would cancel the run at its start.
    stop_run_ = false;
    const trovix::result r = trovix::assemble(o, texts, trovix::output_mode::memory, take, controls);
    // A cancelled run is thrown away with its partial facts and messages; the earlier run and what
    // it published stay in use until a full one replaces them.
    if (r.cancelled) {
        schedule(main_path);   // a newer text is waiting: its run follows
        return;
    }
    if (!project.problem.empty())
        by_path[main_path].push_back({{"range", line_range(0)},
                                      {"severity", 2},
                                      {"source", "trovix"},
                                      {"message", project.origin + ": " + project.problem}});
    // Comes after the run, when the facts it works on are complete, and before the run is stored
    // for requests to use.
    run->index();
    // Copies read for the earlier run may be out of date against this one, so texts are read from
    // disk again when next asked for.
    disk_texts_.clear();
    // Every open document the run read hears from it, messages or none.
    for (uint32_t i = 1; i < run->facts.files.size(); ++i)
        if (document_at(run->facts.files[i])) by_path.try_emplace(run->facts.files[i], json::array());

    // The files it read that had runs of their own are read through this one now.
    for (uint32_t i = 1; i < run->facts.files.size(); ++i) {
        // f refers into the new run's facts and not into the run being dropped, so it stays valid
        // through drop_run, which also takes f off the due list.
        const std::string& f = run->facts.files[i];
        if (f != main_path && runs_.count(f)) drop_run(f);
    }
    // What it said, file by file; a file it said something of last time and not now is told.
    std::set<std::string> told;
    for (auto& [uri, mains] : given_)
        if (mains.erase(main_path)) told.insert(uri);
    for (auto& [path, list] : by_path) {
        const std::string uri = uri_of(path);
        // Lists are kept by file and then by main, so an include file read by two runs holds the
        // messages of both, and a new run replaces only its own.
        given_[uri][main_path] = std::move(list);
        told.insert(uri);
    }
    // Replacing the entry frees the earlier analysis, so pointers got from analysis_for before
    // this line are no longer valid.
    runs_[main_path] = std::move(run);
    // Published only now, when all lists are in place, so the client does not see a half-updated
    // state.
    for (const std::string& uri : told) publish(uri);
#ifdef __GLIBC__
    // The run's own memory (its copies of the texts, its tables) is given back to the system,
    // so that the server's size follows the documents and runs it keeps.
    malloc_trim(0);
#endif
}

// Forgets the run, its due time and its messages. main_path must not refer to a string inside the
// run itself, since it is still read after the run is gone.
void server::drop_run(const std::string& main_path) {
    runs_.erase(main_path);
    due_.erase(main_path);
    // The files are collected first, because publish may erase entries of given_, which must not
    // happen while the loop walks over it.
    std::vector<std::string> told;
    for (auto& [uri, mains] : given_)
        if (mains.erase(main_path)) told.push_back(uri);
    for (const std::string& uri : told) publish(uri);
}

// A publish replaces everything the client shows for the file, so the lists of all runs are
// joined: two messages from one main and one from another go out as three. An empty list is sent
// as well, since that is what removes old messages.
void server::publish(const std::string& uri) {
    json list = json::array();
    auto at = given_.find(uri);
    if (at != given_.end()) {
        for (auto& [main, items] : at->second)
            for (const json& item : items) list.push_back(item);
        bool empty = true;
        for (auto& [main, items] : at->second) empty = empty && items.empty();
        // An entry whose lists are all empty has done its work once the empty list goes out, so
        // given_ keeps only files with messages.
        if (empty) given_.erase(at);
    }
    json params = {{"uri", uri}, {"diagnostics", std::move(list)}};
    auto d = documents_.find(uri);
    // Only open documents have a version; for other files the field is left out.
    if (d != documents_.end()) params["version"] = d->second.version;
    send(notification("textDocument/publishDiagnostics", std::move(params)));
}

// ---- requests ----

json server::answer_request(const std::string& method, const json& params) {
    const text_lookup texts = [this](const std::string& path) { return text_of(path); };
    const std::function<std::string(const std::string&)> uris = [this](const std::string& path) { return uri_of(path); };
    const place_finder at{texts, utf8_, uris};
    if (method == "workspace/symbol") {
        const std::string query = params.is_object() && params.contains("query") && params["query"].is_string()
                                      ? params["query"].get<std::string>() : "";
        // The open runs, then the project's other files, each assembled once for it.
        std::vector<const analysis*> runs;
        for (const auto& [main, run] : runs_) runs.push_back(run.get());
        for (const std::string& f : project_files(roots_)) {
            // A file that some run has read already, as a main or as an include, needs no run of
            // its own.
            if (analysis_for(f)) continue;
            schedule(f);
            run_due(true);
            if (const analysis* a = analysis_for(f)) runs.push_back(a);
        }
        return workspace_symbols(runs, at, query);
    }
    const std::string kinds[] = {"textDocument/definition", "textDocument/references", "textDocument/documentSymbol",
                                 "textDocument/hover", "textDocument/completion", "textDocument/signatureHelp"};
    // Tested before the parameters are read, so an unknown method is reported as such and not as
    // one with bad parameters.
    if (std::find(std::begin(kinds), std::end(kinds), method) == std::end(kinds)) return refusal(METHOD_NOT_FOUND, "");
    const json& item = member(params, "textDocument", json::value_t::object);
    const std::string uri = member(item, "uri", json::value_t::string);
    const std::string path = absolute_path(home_ + "/", uri_to_path(uri));
    const analysis* a = analysis_for(path);
    const std::string* text = text_of(path);
    // Static, so that text can point to it safely: a file that is neither open nor readable is
    // treated as an empty one.
    static const std::string nothing;
    if (!text) text = &nothing;
    if (method == "textDocument/documentSymbol") return a ? document_symbols(*a, at, path, *text) : json::array();

    // The client counts lines from 0 and the runs count from 1, hence line + 1 in the calls below;
    // line_of takes the line as the client counts it.
    const auto [line, character] = position_of(params);
    const std::string_view line_text = line_of(*text, line);
    // From here on the column is in bytes, which is what slicing the line needs; the client's
    // column counts UTF-16 units unless UTF-8 was agreed on.
    const int column = byte_column(line_text, character, utf8_);
    const word_span w = word_at(line_text, column);
    // A view into the text and no copy, so it holds only while that text stays unchanged, which is
    // the case until the answer is built.
    const std::string_view word = line_text.substr(w.start, w.end - w.start);
    if (method == "textDocument/definition") return a ? definition(*a, at, path, line + 1, word) : json(nullptr);
    if (method == "textDocument/references") {
        // The definition is included unless the client explicitly asks for it to be left out.
        bool with_definition = true;
        if (params.contains("context") && params["context"].is_object() &&
            params["context"].contains("includeDeclaration") && params["context"]["includeDeclaration"].is_boolean())
            with_definition = params["context"]["includeDeclaration"];
        return a ? references(*a, at, path, line + 1, word, with_definition) : json::array();
    }
    // Unlike the answers above, these last three are asked even when no run has read the file, so
    // they must be able to take a null a.
    if (method == "textDocument/hover") return hover(a, path, line + 1, line_text, column);
    if (method == "textDocument/completion") return completion(a, path, line + 1, line_text, column);
    return signature_help(a, line_text, column);
}

}  // namespace trovix_lsp
