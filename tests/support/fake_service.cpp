#include "support/fake_service.hpp"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace velto::test {
namespace {

// Goes through unsigned char so that bytes above 127 never reach std::tolower as negative values;
// header names are stored in this form, so lookups ignore case.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Keeps the text between the first '?' and a following '#': "/v1/x?a=1#top" gives "a=1", and a
// target without '?' gives "".
std::string query_of(const std::string& target) {
    const std::size_t question = target.find('?');
    if (question == std::string::npos) return {};
    std::string query = target.substr(question + 1);
    const std::size_t hash = query.find('#');
    if (hash != std::string::npos) query.resize(hash);
    return query;
}

}  // namespace

// The name is lowered to match the keys that serve() stores.
std::string RecordedRequest::header(const std::string& name) const {
    const auto found = headers.find(lower(name));
    return found == headers.end() ? std::string() : found->second;
}

bool RecordedRequest::has_header(const std::string& name) const { return headers.count(lower(name)) > 0; }

ScriptedReply ScriptedReply::json(int status, const nlohmann::json& value) {
    ScriptedReply reply;
    reply.status = status;
    reply.body = value.dump();
    return reply;
}

ScriptedReply ScriptedReply::text(int status, std::string body, std::string content_type) {
    ScriptedReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.content_type = std::move(content_type);
    return reply;
}

ScriptedReply ScriptedReply::sse(std::vector<std::string> chunks, std::chrono::milliseconds gap) {
    ScriptedReply reply;
    reply.content_type = "text/event-stream";
    // Every chunk waits the same gap before it goes out, and none has a hold.
    for (std::string& chunk : chunks) reply.chunks.push_back(ReplyChunk{std::move(chunk), gap, {}});
    return reply;
}

// "json" wins over "body" when both are given. With "chunks" and no "contentType" the type becomes
// text/event-stream. A plain string chunk has no delay and no hold. Wrong JSON types throw
// nlohmann exceptions, which load_scenario rewraps.
ScriptedReply scripted_reply_from_json(const nlohmann::json& value) {
    if (!value.is_object()) throw std::runtime_error("a scenario reply must be a JSON object");
    ScriptedReply reply;
    reply.status = value.value("status", 200);
    reply.content_type = value.value("contentType", std::string("application/json"));
    if (value.contains("json")) {
        reply.body = value.at("json").dump();
    } else {
        reply.body = value.value("body", std::string());
    }
    if (value.contains("headers")) {
        for (const auto& [name, header] : value.at("headers").items()) {
            reply.headers.emplace_back(name, header.get<std::string>());
        }
    }
    if (value.contains("chunks")) {
        for (const auto& chunk : value.at("chunks")) {
            if (chunk.is_string()) {
                reply.chunks.push_back(ReplyChunk{chunk.get<std::string>(), {}, {}});
            } else {
                reply.chunks.push_back(ReplyChunk{chunk.at("data").get<std::string>(),
                                                  std::chrono::milliseconds(chunk.value("delayMs", 0)),
                                                  chunk.value("hold", std::string())});
            }
        }
        if (!value.contains("contentType")) reply.content_type = "text/event-stream";
    }
    reply.drop_after_chunks = value.value("drop", false);
    reply.delay_before_status = std::chrono::milliseconds(value.value("delayMs", 0));
    reply.hold = value.value("hold", std::string());
    return reply;
}

FakeService::FakeService(int port) { start(std::make_unique<httplib::Server>(), port); }

void FakeService::start(std::unique_ptr<httplib::Server> server, int port) {
    server_ = std::move(server);
    server_->set_keep_alive_timeout(1);
    // Held replies each keep a worker busy; leave room for many at once.
    server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
    // Forwards through void pointers to serve(), so the header needs only a forward declaration of
    // httplib::Server.
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        serve(&request, &response);
    };
    // ".*" sends every path to the handler; the actual matching is done against routes_.
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    server_->Put(".*", handler);
    server_->Patch(".*", handler);
    server_->Delete(".*", handler);
    server_->Options(".*", handler);
    // Port 0 lets the system choose and bind_to_any_port returns the chosen port; a failed bind to
    // a fixed port yields -1, and both failures are caught by the next check.
    port_ = port == 0 ? server_->bind_to_any_port("127.0.0.1") : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
    if (port_ <= 0) throw std::runtime_error("the fake service could not bind a port on 127.0.0.1");
    // The thread captures this, which is why copying is deleted.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only takes effect once the accept loop runs.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The stopping flag is set and waiters are woken before the server stops, so workers blocked on a
// hold or a delay return false and end their replies instead of waiting forever.
FakeService::~FakeService() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string FakeService::origin() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void FakeService::on(const std::string& method, const std::string& path, ScriptedReply reply) {
    on(method, path, std::vector<ScriptedReply>{std::move(reply)});
}

void FakeService::on(const std::string& method, const std::string& path, std::vector<ScriptedReply> replies) {
    std::lock_guard lock(mutex_);
    // Replaces any earlier route for the same method and path and starts again at its first reply.
    routes_[{method, path}] = Route{std::move(replies), 0};
}

void FakeService::load_scenario(const nlohmann::json& scenario) {
    try {
        // A route may give both "reply" and "replies"; the single one comes first. The method
        // defaults to GET. A route with neither key gets no replies and answers 404.
        for (const auto& route : scenario.at("routes")) {
            std::vector<ScriptedReply> replies;
            if (route.contains("reply")) replies.push_back(scripted_reply_from_json(route.at("reply")));
            if (route.contains("replies")) {
                for (const auto& reply : route.at("replies")) replies.push_back(scripted_reply_from_json(reply));
            }
            on(route.value("method", std::string("GET")), route.at("path").get<std::string>(), std::move(replies));
        }
    } catch (const nlohmann::json::exception& error) {
        // Only nlohmann errors are rewrapped here; the std::runtime_error for a non-object reply
        // passes through unchanged.
        throw std::runtime_error(std::string("invalid scenario: ") + error.what());
    }
}

void FakeService::release(const std::string& hold) {
    {
        std::lock_guard lock(mutex_);
        // A release is never undone, so every later reply or chunk with the same hold goes out at
        // once.
        released_.insert(hold);
    }
    changed_.notify_all();
}

std::vector<RecordedRequest> FakeService::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool FakeService::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // serve() notifies after each request it records, which wakes this wait.
    return changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

void FakeService::set_observer(std::function<void(const RecordedRequest&)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

bool FakeService::wait_or_stop(std::chrono::milliseconds delay) {
    // A zero or negative delay returns at once without locking. Otherwise the result is true when
    // the time passed and false when the service began stopping.
    if (delay.count() <= 0) return true;
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, delay, [&] { return stopping_; });
}

bool FakeService::wait_for_release(const std::string& hold) {
    std::unique_lock lock(mutex_);
    // There is no time limit; only a release or the destructor ends this wait.
    changed_.wait(lock, [&] { return stopping_ || released_.count(hold) > 0; });
    return !stopping_;
}

void FakeService::serve(const void* raw_request, void* raw_response) {
    const auto& request = *static_cast<const httplib::Request*>(raw_request);
    auto& response = *static_cast<httplib::Response*>(raw_response);

    RecordedRequest recorded;
    recorded.method = request.method;
    recorded.path = request.path;
    recorded.query = query_of(request.target);
    for (const auto& [name, value] : request.headers) {
        const std::string key = lower(name);
        // Skips the address entries that httplib adds to the request headers, so only the headers
        // the client sent are recorded.
        if (key == "remote_addr" || key == "remote_port" || key == "local_addr" || key == "local_port") continue;
        recorded.headers.emplace(key, value);
    }
    recorded.body = request.body;

    std::optional<ScriptedReply> reply;
    std::function<void(const RecordedRequest&)> observer;
    {
        std::lock_guard lock(mutex_);
        // Recorded even when no route matches, so tests can see requests that got a 404.
        requests_.push_back(recorded);
        observer = observer_;
        auto route = routes_.find({request.method, request.path});
        if (route != routes_.end() && !route->second.replies.empty()) {
            Route& r = route->second;
            // The index is clamped to the last reply: with 3 replies, requests 1 to 5 get replies
            // 0, 1, 2, 2, 2. The reply is copied, so the lock is not held during waits.
            reply = r.replies[std::min(r.next, r.replies.size() - 1)];
            ++r.next;
        }
    }
    changed_.notify_all();
    // The observer was copied under the lock and is called outside it, so set_observer() may run
    // at the same time and the observer may call back into the service.
    if (observer) observer(recorded);

    if (!reply) {
        response.status = 404;
        response.set_content(R"({"error":{"message":"no scripted reply for this route"}})", "application/json");
        return;
    }
    // The hold is waited for first, then the delay; either one ends the reply when the service
    // stops.
    if (!reply->hold.empty() && !wait_for_release(reply->hold)) return;
    if (!wait_or_stop(reply->delay_before_status)) return;

    response.status = reply->status;
    for (const auto& [name, value] : reply->headers) response.set_header(name, value);
    if (reply->chunks.empty()) {
        response.set_content(reply->body, reply->content_type);
        return;
    }
    // Shared, because httplib keeps the provider after serve() returns, and each copy of the
    // provider must see the same chunks.
    auto chunks = std::make_shared<std::vector<ReplyChunk>>(reply->chunks);
    const bool drop = reply->drop_after_chunks;
    response.set_chunked_content_provider(reply->content_type, [this, chunks, drop](size_t, httplib::DataSink& sink) {
        for (const ReplyChunk& chunk : *chunks) {
            if (!chunk.hold.empty() && !wait_for_release(chunk.hold)) return false;
            if (!wait_or_stop(chunk.delay_before)) return false;
            // An empty write would end a chunked stream early.
            if (!chunk.data.empty() && !sink.write(chunk.data.data(), chunk.data.size())) return false;
        }
        if (drop) return false;  // the connection closes without the stream's end
        sink.done();
        return true;
    });
}

}  // namespace velto::test
