#pragma once
// A stand-in for the routing service on 127.0.0.1 (a port chosen by the system): it records every
// request and plays scripted replies per route, whole or as a stream of chunks with delays, a
// connection dropped mid-stream, or a reply held until the test releases it. A site address
// "http://127.0.0.1:PORT" maps to itself as API origin, so commands can be pointed at it unchanged.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
}

namespace velto::test {

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string query;  // the raw query text after "?", empty when none
    std::multimap<std::string, std::string> headers;  // names in lower case
    std::string body;

    // The first value of a header (name in any case), or empty.
    std::string header(const std::string& name) const;
    bool has_header(const std::string& name) const;
    nlohmann::json json_body() const { return nlohmann::json::parse(body); }
};

struct ReplyChunk {
    std::string data;
    std::chrono::milliseconds delay_before{0};
    std::string hold;  // when set: wait for release(hold) before this chunk goes out
};

struct ScriptedReply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string content_type = "application/json";
    std::string body;                 // sent whole when there are no chunks
    std::vector<ReplyChunk> chunks;   // sent as a chunked stream, each flushed on its own
    bool drop_after_chunks = false;   // close the connection instead of ending the stream
    std::chrono::milliseconds delay_before_status{0};
    std::string hold;                 // when set: wait for release(hold) before the status goes out

    static ScriptedReply json(int status, const nlohmann::json& value);
    static ScriptedReply text(int status, std::string body, std::string content_type = "text/plain");
    // A "text/event-stream" reply of the given chunks, each sent after `gap`.
    static ScriptedReply sse(std::vector<std::string> chunks, std::chrono::milliseconds gap = {});
};

struct TlsFiles {
    std::string certificate_chain_pem_path;
    std::string private_key_pem_path;
};

class FakeService {
public:
    explicit FakeService(int port = 0);                    // plain HTTP; 0: a port the system picks
    explicit FakeService(const TlsFiles& tls, int port = 0);  // HTTPS with the given server certificate
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    int port() const { return port_; }
    std::string origin() const;  // "http://127.0.0.1:PORT" (https for a TLS service)

    // Replies for one method and path (the query is not matched). Requests are answered with the
    // replies in order; the last one repeats. A route without replies answers 404.
    void on(const std::string& method, const std::string& path, ScriptedReply reply);
    void on(const std::string& method, const std::string& path, std::vector<ScriptedReply> replies);

    // Routes from a scenario (see the standalone program): {"routes": [{"method", "path",
    // "replies": [{"status", "headers", "contentType", "body" | "json", "chunks": [{"data",
    // "delayMs", "hold"}], "drop", "delayMs", "hold"}]}]}. Throws std::runtime_error on a malformed one.
    void load_scenario(const nlohmann::json& scenario);

    void release(const std::string& hold);

    std::vector<RecordedRequest> requests() const;
    // Waits until at least `count` requests have arrived; false on time-out.
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

    // Called with every request as it is recorded (the standalone program logs them).
    void set_observer(std::function<void(const RecordedRequest&)> observer);

private:
    struct Route {
        std::vector<ScriptedReply> replies;
        std::size_t next = 0;
    };

    void start(std::unique_ptr<httplib::Server> server, int port);
    void serve(const void* request, void* response);
    bool wait_or_stop(std::chrono::milliseconds delay);
    bool wait_for_release(const std::string& hold);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    bool tls_ = false;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::pair<std::string, std::string>, Route> routes_;
    std::vector<RecordedRequest> requests_;
    std::set<std::string> released_;
    std::function<void(const RecordedRequest&)> observer_;
    bool stopping_ = false;
};

// Parses one reply of a scenario.
ScriptedReply scripted_reply_from_json(const nlohmann::json& value);

}  // namespace velto::test
