// The smoke_test command end to end: through the command table, against the standalone fake service
// started with a scenario file, as a person trying the program would run it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge/executor.hpp"
#include "bridge/services.hpp"
#include "shell/invoke_handler.hpp"
#include "support/fake_services.hpp"
#include "support/temp_folder.hpp"

namespace velto {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// A Responder that stores the command's answer and wakes wait(). set takes the lock and records
// whether the call was resolved or rejected, with its text. wait blocks for at most 30 seconds. On
// a timeout it returns false with empty text, so a hung command fails the comparison instead of
// hanging the test.
class WaitingResponder : public Responder {
public:
    void resolve(std::string text) override { set(true, std::move(text)); }
    void reject(std::string text) override { set(false, std::move(text)); }
    std::pair<bool, std::string> wait() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(30), [&] { return answered_; });
        return {resolved_, text_};
    }

private:
    void set(bool resolved, std::string text) {
        std::lock_guard lock(mutex_);
        answered_ = true;
        resolved_ = resolved;
        text_ = std::move(text);
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    bool answered_ = false;
    bool resolved_ = false;
    std::string text_;
};

// The standalone fake service as a child process; ended with SIGTERM.
class FakeServiceProcess {
public:
    // Forks and runs the fake service program with the scenario path, with the child's standard
    // output redirected into a pipe. The parent wraps the pipe's read end as a FILE so line() can
    // read what the service prints. If exec fails the child exits with 127, and the parent then
    // reads only end of file.
    explicit FakeServiceProcess(const std::filesystem::path& scenario) {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ == 0) {
            // Once standard output points at the write end, both original descriptors are closed
            // in the child.
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execl(VELTO_FAKE_SERVICE_PROGRAM, VELTO_FAKE_SERVICE_PROGRAM, "--scenario", scenario.c_str(), nullptr);
            _exit(127);
        }
        // The parent closes its copy of the write end so that fgets sees end of file once the
        // child's output closes.
        close(out[1]);
        output_ = fdopen(out[0], "r");
    }
    // Ends the child with SIGTERM and reaps it with waitpid before closing the read stream.
    ~FakeServiceProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        if (output_ != nullptr) fclose(output_);
    }
    // Reads one line of at most 8191 bytes and strips its line feed; a longer line comes back in
    // pieces. Returns empty text at end of file or when the stream was never opened.
    std::string line() {
        char buffer[8192];
        if (output_ == nullptr || fgets(buffer, sizeof buffer, output_) == nullptr) return {};
        std::string text = buffer;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

private:
    pid_t pid_ = -1;
    FILE* output_ = nullptr;
};

TEST(SmokeCommand, RunsThroughTheCommandTableAgainstTheStandaloneFakeService) {
    velto::test::TempFolder folder;
    // The route's replies are used in request order: the first request gets 402 with an error
    // body, the second a streamed reply of an event line and a data line sent 20 ms later.
    const json scenario = {
        {"routes",
         {{{"method", "POST"},
           {"path", "/v1/messages"},
           {"replies",
            {{{"status", 402}, {"json", {{"error", {{"type", "insufficient_balance"}, {"message", "余额不足"}}}}}},
             {{"chunks",
               {"event: ping\n", {{"data", "data: {\"delta\":{\"text\":\"hi\"}}\n"}, {"delayMs", 20}}}}}}}}}}};
    std::ofstream(folder / "scenario.json") << scenario.dump();

    FakeServiceProcess service(folder / "scenario.json");
    // The service's first output line announces its address; the origin is whatever follows
    // "listening on ".
    const std::string banner = service.line();
    ASSERT_THAT(banner, ::testing::StartsWith("listening on http://127.0.0.1:"));
    const std::string origin = banner.substr(std::string("listening on ").size());

    test::WindowlessApp app;
    test::FakeServices services{app, {.executor = make_default_executor(), .http = platform::make_http_client_factory()}};
    // Each run makes a fresh responder, dispatches smoke_test through invoke_handler and waits for
    // the asynchronous answer. The 402 reply still resolves, with ok false in the JSON, rather
    // than rejecting the call.
    const auto run = [&] {
        auto responder = std::make_shared<WaitingResponder>();
        const json args = {{"options", {{"apiBaseUrl", origin + "/v1/"}, {"apiKey", "sk-velto-e2e"}, {"model", "claude-x"}}}};
        EXPECT_TRUE(invoke_handler(InvokeCall{"smoke_test", args, false, responder}, services));
        return responder->wait();
    };
    EXPECT_EQ(run(), std::make_pair(true, std::string(R"({"ok":false,"status":402,"errorType":"insufficient_balance","message":"余额不足"})")));
    EXPECT_EQ(run(), std::make_pair(true, std::string(R"({"ok":true,"status":200,"message":"Claude smoke test succeeded"})")));

    // The program logs each request, with the keys left out.
    const json logged = json::parse(service.line());
    EXPECT_EQ(logged["path"], "/v1/messages");
    EXPECT_EQ(logged["headers"]["x-api-key"], "<redacted>");
    EXPECT_EQ(logged["headers"]["authorization"], "<redacted>");
    EXPECT_THAT(logged["body"].get<std::string>(), HasSubstr(R"("model":"claude-x")"));
}

// A client that cannot be built (no usable root certificates, say) fails the command with its text.
class RefusingHttp final : public platform::HttpClientFactory {
public:
    std::unique_ptr<platform::HttpClient> create(const platform::HttpClientSettings&) override {
        throw std::runtime_error("no root certificates");
    }
};

// The HTTP factory throws from create, so the call is rejected with the factory's text after the
// command's prefix. The unused port-1 address is never contacted.
TEST(SmokeCommand, AClientThatCannotBeBuiltFailsTheCommand) {
    test::WindowlessApp app;
    test::FakeServices services{app, {.http = std::make_shared<RefusingHttp>()}};
    auto responder = std::make_shared<WaitingResponder>();
    const json args = {{"options", {{"apiBaseUrl", "http://127.0.0.1:1/v1"}, {"apiKey", "k"}, {"model", "m"}}}};
    ASSERT_TRUE(invoke_handler(InvokeCall{"smoke_test", args, false, responder}, services));
    EXPECT_EQ(responder->wait(), std::make_pair(false, std::string("Could not build auth HTTP client: no root certificates")));
}

}  // namespace
}  // namespace velto
