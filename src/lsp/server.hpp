// trovix-lsp: the assembler in the editor. A Language Server Protocol server over standard
// input and output that assembles each open document from its unsaved text (include files from
// the open documents where the editor has them, from disk otherwise), with the options of its
// project, and publishes what the run says as diagnostics in the file where each message
// arises; navigation, hovers and completion are read off the same run.
//
// A reader thread takes the messages off the input as they come, so that a newer text can stop
// the run of an older one; the server's own thread answers them in order and runs the
// assembler, a short while after the last change (the debounce).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "navigation.hpp"

namespace trovix_lsp {

using json = nlohmann::json;

// The largest message the server reads; a longer one is passed over and answered with an error.
constexpr std::size_t MESSAGE_MAX = std::size_t{64} << 20;

struct document {
    std::string uri;
    std::string path;   // the file the text stands for, absolute
    std::string text;
    long version = 0;
};

class server {
public:
    server();
    ~server();
    server(const server&) = delete;
    server& operator=(const server&) = delete;

    // Serves the messages of `in` (Content-Length framing), writing on `out`, until the client
    // says exit or the input ends. Returns the status the process ends with.
    int serve(std::istream& in, std::ostream& out);

private:
    using clock = std::chrono::steady_clock;

    // The reader's side.
    void read_messages(std::istream& in);
    void post(json message);

    // The server's side.
    void take(const json& message);
    void dispatch(const json& message);
    json answer_request(const std::string& method, const json& params);
    void initialize(const json& params, const json& id);
    void open(const json& params);
    void change(const json& params);
    void close(const json& params);
    void watched_files(const json& params);
    void run_due(bool all);
    void schedule(const std::string& main_path);
    void schedule_for(const std::string& path);
    void assemble(const std::string& main_path);
    void drop_run(const std::string& main_path);
    void publish(const std::string& uri);
    void send(json message);

    // Documents, runs, and what each run said about each file.
    const document* document_at(const std::string& path) const;
    std::string uri_of(const std::string& path) const;
    const std::string* text_of(const std::string& path);
    const analysis* analysis_for(const std::string& path);
    std::vector<std::string> mains_of(const std::string& path);

    std::map<std::string, document> documents_;              // by URI
    std::map<std::string, std::string> uri_by_path_;
    std::map<std::string, std::unique_ptr<analysis>> runs_;  // by main file
    // By URI, by main file: the diagnostics that run gave the file.
    std::map<std::string, std::map<std::string, json>> given_;
    std::map<std::string, clock::time_point> due_;           // main files to assemble, and when
    std::map<std::string, std::string> disk_texts_;          // files read for their lines
    std::vector<std::string> roots_;
    std::map<std::string, std::vector<std::string>> mains_cache_;
    std::chrono::milliseconds debounce_{15};
    bool utf8_ = false;
    bool shutdown_ = false;
    bool exited_ = false;
    bool initialized_ = false;
    std::string home_;   // the folder the server started in

    // Between the threads: the messages read, and the stop of the run under way.
    std::mutex lock_;
    std::condition_variable arrived_;
    std::deque<json> inbox_;
    std::set<std::string> cancelled_requests_;   // ids, as their JSON text
    bool input_ended_ = false;
    std::atomic<bool> stop_run_{false};

    std::ostream* out_ = nullptr;   // where the answers go
};

}  // namespace trovix_lsp
