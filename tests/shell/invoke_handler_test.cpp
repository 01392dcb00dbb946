#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/executor.hpp"
#include "bridge/services.hpp"
#include "shell/command_table.hpp"
#include "shell/invoke_handler.hpp"
#include "support/fake_services.hpp"
#include "support/fixed_environment.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Restart requests and overlap arrivals can come from worker threads, so both counters sit behind
// one mutex.
class TestApp : public platform::Application {
public:
    void request_restart() override {
        std::lock_guard lock(mutex);
        ++restarts;
    }
    // Runs the task at once on the caller's thread instead of queuing it.
    void post_to_main(std::function<void()> task) override { task(); }
    std::filesystem::path data_dir() const override { return "/nonexistent/velto-test"; }

    int restart_count() {
        std::lock_guard lock(mutex);
        return restarts;
    }

    // For the overlap test: each body arrives, then waits until `expected` bodies are inside.
    bool arrive_and_wait(int expected) {
        std::unique_lock lock(mutex);
        ++inside;
        changed.notify_all();
        // Returns false if fewer than expected bodies have arrived within ten seconds. Every
        // arrival wakes all waiters, so the last body to enter releases the others.
        return changed.wait_for(lock, 10s, [&] { return inside >= expected; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    int restarts = 0;
    int inside = 0;
};

// Keeps every answer it gets, with the thread that gave it.
class RecordingResponder : public Responder {
public:
    struct Answer {
        bool resolved;
        std::string text;
        std::thread::id thread;
    };
    explicit RecordingResponder(std::function<void()> on_resolve = {}) : on_resolve_(std::move(on_resolve)) {}

    // The hook runs before the answer is stored, so it sees state as it is at the moment of
    // resolving, before any waiter wakes.
    void resolve(std::string json_text) override {
        if (on_resolve_) on_resolve_();
        add({true, std::move(json_text), std::this_thread::get_id()});
    }
    void reject(std::string text) override { add({false, std::move(text), std::this_thread::get_id()}); }

    // Returns the first answer and leaves it stored, so count still reports every answer given.
    // Returns nullopt if none arrives within the limit.
    std::optional<Answer> wait(std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, limit, [&] { return !answers_.empty(); })) return std::nullopt;
        return answers_.front();
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return answers_.size();
    }

private:
    // Notifies while still holding the lock, so a waiter in wait finds the new answer once it
    // wakes.
    void add(Answer answer) {
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(answer));
        cv_.notify_all();
    }
    std::function<void()> on_resolve_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Answer> answers_;
};

class InvokeHandlerTest : public ::testing::Test {
protected:
    // The answer of one call through the real table; nullopt when the handler did not take it.
    std::optional<RecordingResponder::Answer> call(const std::string& name, const json& args = json::object(),
                                                   bool raw_bytes = false) {
        auto responder = std::make_shared<RecordingResponder>();
        // A name the handler declines must leave the responder untouched.
        if (!invoke_handler(InvokeCall{name, args, raw_bytes, responder}, services)) {
            EXPECT_EQ(responder->count(), 0u);
            return std::nullopt;
        }
        auto answer = responder->wait();
        EXPECT_TRUE(answer) << name << " was never answered";
        // A brief pause gives a wrongly duplicated answer time to land before the count is
        // checked.
        std::this_thread::sleep_for(1ms);
        EXPECT_EQ(responder->count(), 1u) << name;
        return answer;
    }
    // Returns the rejection text. A resolved answer fails the test but its text is still returned,
    // and an unhandled name gives a marker text instead.
    std::string rejection(const std::string& name, const json& args = json::object(), bool raw_bytes = false) {
        const auto answer = call(name, args, raw_bytes);
        if (!answer) return "<not handled>";
        EXPECT_FALSE(answer->resolved) << answer->text;
        return answer->text;
    }

    TestApp app;
    // The built bodies find no programs, no agent files and no registry keys here, and cannot write
    // below this home (nothing can be created under /proc).
    std::shared_ptr<platform::Environment> env =
        std::make_shared<test::FixedEnvironment>(std::map<std::string, std::string>{{"HOME", "/proc/nonexistent-velto-home"}});
    // The process runner is given only a PATH naming a directory that does not exist, so lookups
    // through it find no programs.
    test::FakeServices services{app, {.executor = make_default_executor(),
                      .runner = platform::make_process_runner({{"PATH", "/nonexistent-velto-bin"}}),
                      .env = env,
                      .registry = platform::make_system_registry(env)}};
};

TEST_F(InvokeHandlerTest, NamesMatchWholeAndByteForByte) {
    // Only an exact, case-sensitive match is taken. The last two names are built with explicit
    // lengths (12 and 11) so the NUL stays in them, and a trailing or embedded NUL makes a
    // different name.
    const std::pair<std::string, bool> cases[] = {
        {"detect_codex", true},
        {"DETECT_CODEX", false},
        {"Detect_codex", false},
        {"detect_agent_env_conflicts1", false},
        {"detect_agent_env", false},
        {"smoke_tests", false},
        {"smoke_tes", false},
        {std::string("restart_app\0", 12), false},
        {std::string("restart\0app", 11), false},
        {" restart_app", false},
        {"", false},
    };
    // Each case goes through call, so every handled name must also answer exactly once.
    for (const auto& [name, handled] : cases) EXPECT_EQ(call(name).has_value(), handled) << name;
}

TEST_F(InvokeHandlerTest, TableHoldsTheTwentyFiveNamesWithTheirModes) {
    // Exactly these five entries run synchronously; every other entry must be asynchronous.
    const std::set<std::string_view> synchronous = {"detect_agent_env_conflicts", "load_login_session",
                                                    "save_login_session", "clear_login_session", "restart_app"};
    std::set<std::string_view> names;
    for (const auto& entry : command_table()) {
        names.insert(entry.name);
        EXPECT_EQ(entry.mode == CommandMode::Synchronous, synchronous.count(entry.name) == 1) << entry.name;
        // Looking up each entry's name must give back that very entry, not a copy or another
        // entry.
        EXPECT_EQ(find_command(std::string(entry.name)), &entry);
    }
    // A duplicated name would shrink the set below the table's size, so this counts distinct
    // names.
    EXPECT_EQ(names.size(), 25u);
}

TEST_F(InvokeHandlerTest, ArgumentFailuresAreFramedWithKeyAndCommand) {
    // Each text has the form "invalid args `key` for command `name`: cause", naming the first key
    // that failed. When siteUrl is missing and timeoutMs is also bad, siteUrl is reported. The
    // string "120000" is refused for being a string, even though it reads as a number.
    const std::tuple<std::string, json, std::string> cases[] = {
        {"detect_agent", json::object(),
         "invalid args `agentId` for command `detect_agent`: command detect_agent missing required key agentId"},
        {"detect_agent", {{"agentId", nullptr}},
         "invalid args `agentId` for command `detect_agent`: invalid type: null, expected a string"},
        {"detect_agent_env_conflicts", {{"agentId", 3}},
         "invalid args `agentId` for command `detect_agent_env_conflicts`: invalid type: integer `3`, expected a string"},
        {"login_with_velto_router", {{"siteUrl", "s"}, {"timeoutMs", "120000"}},
         "invalid args `timeoutMs` for command `login_with_velto_router`: invalid type: string \"120000\", expected u64"},
        {"login_with_velto_router", {{"siteUrl", "s"}, {"timeoutMs", -1}},
         "invalid args `timeoutMs` for command `login_with_velto_router`: invalid value: integer `-1`, expected u64"},
        {"login_with_velto_router", {{"siteUrl", "s"}, {"timeoutMs", 1.5}},
         "invalid args `timeoutMs` for command `login_with_velto_router`: invalid type: floating point `1.5`, expected u64"},
        {"login_with_velto_router", {{"timeoutMs", "x"}},
         "invalid args `siteUrl` for command `login_with_velto_router`: command login_with_velto_router missing required key siteUrl"},
        {"login_with_velto_router", {{"siteUrl", "s"}, {"inviteCode", false}},
         "invalid args `inviteCode` for command `login_with_velto_router`: invalid type: boolean `false`, expected a string"},
        {"track_telemetry_event", {{"siteUrl", "s"}},
         "invalid args `payload` for command `track_telemetry_event`: command track_telemetry_event missing required key payload"},
        {"install_codex_config", {{"options", {{"siteUrl", "s"}, {"apiKey", "k"}, {"model", "m"}}}},
         "invalid args `options` for command `install_codex_config`: missing field `target`"},
        {"smoke_test", {{"options", "abc"}},
         "invalid args `options` for command `smoke_test`: invalid type: string \"abc\", expected struct SmokeOptions"},
        {"smoke_test", {{"options", 5.0}},
         "invalid args `options` for command `smoke_test`: invalid type: floating point `5.0`, expected struct SmokeOptions"},
        {"save_login_session", {{"siteUrl", "s"}, {"account", json::array({"k"})}},
         "invalid args `account` for command `save_login_session`: invalid length 1, expected struct LoginResult with 6 elements"},
        {"save_login_session", {{"siteUrl", "s"}, {"account", {{"authToken", "t"}}}},
         "invalid args `account` for command `save_login_session`: missing field `apiKey`"},
        {"get_wallet_balance", {{"options", json::array()}},
         "invalid args `options` for command `get_wallet_balance`: invalid length 0, expected struct AuthenticatedRouterOptions with 3 elements"},
    };
    // The dumped arguments label any mismatch.
    for (const auto& [name, args, text] : cases) EXPECT_EQ(rejection(name, args), text) << args.dump();
}

TEST_F(InvokeHandlerTest, DecodedCallsReachTheBodies) {
    // A command without arguments ignores whatever it is given.
    EXPECT_EQ(rejection("localize_codex_zh_cn", {{"anything", "goes"}}),
              "Could not create Codex localizer script dir: No such file or directory");
    // The largest timeoutMs decodes; the body then refuses the site address.
    EXPECT_EQ(rejection("login_with_velto_router", {{"siteUrl", "s"}, {"timeoutMs", 18446744073709551615u}}),
              "Invalid site URL: relative URL without a base");

    // Built bodies: the decoded site address reaches the body, which refuses it.
    const std::pair<std::string, json> built[] = {
        {"track_telemetry_event", {{"siteUrl", "s"}, {"payload", nullptr}}},
        {"load_login_session", {{"siteUrl", "s"}}},
        {"save_login_session", {{"siteUrl", "s"}, {"account", {"k", nullptr, nullptr, nullptr, nullptr, nullptr}}}},
    };
    // Each body receives the decoded siteUrl "s" and refuses it with the same URL error. This
    // shows that decoding succeeded, including for a null payload and a six-element account array.
    for (const auto& [name, args] : built)
        EXPECT_EQ(rejection(name, args), "Invalid site URL: relative URL without a base") << name;
}

TEST_F(InvokeHandlerTest, BytesPayloadFailsOnlyWhereAKeyIsLookedUp) {
    // With a bytes payload, a command that reads a named key is rejected at decoding.
    EXPECT_EQ(rejection("open_external_url", json::object(), true),
              "invalid args `url` for command `open_external_url`: command open_external_url expected a value for key "
              "url but the IPC call used a bytes payload");
    // A command that takes no arguments goes on into its body even with a bytes payload.
    EXPECT_EQ(rejection("localize_codex_zh_cn", json::object(), true),
              "Could not create Codex localizer script dir: No such file or directory");
}

// A failure text quoting outside input reaches the page whole, even past a NUL.
TEST_F(InvokeHandlerTest, FailureTextsTravelWholeThroughANul) {
    // Built with an explicit length of 3 so the NUL between a and b is kept. The rejection must
    // carry all three characters.
    const std::string id("a\0b", 3);
    EXPECT_EQ(rejection("detect_agent", {{"agentId", id}}), "Unsupported agent: " + id);
    EXPECT_EQ(rejection("detect_agent_env_conflicts", {{"agentId", id}}), "Unsupported agent: " + id);
}

TEST_F(InvokeHandlerTest, SynchronousCommandsAnswerOnTheCallingThreadBeforeReturning) {
    auto responder = std::make_shared<RecordingResponder>();
    // There is no waiting here: the answer must already be stored when invoke_handler returns.
    ASSERT_TRUE(invoke_handler(InvokeCall{"detect_agent_env_conflicts", {{"agentId", "codex-cli"}}, false, responder},
                               services));
    ASSERT_EQ(responder->count(), 1u);
    // wait(0ms) only reads what is already stored, and the recorded thread must be this one.
    EXPECT_EQ(responder->wait(0ms)->thread, std::this_thread::get_id());
}

TEST_F(InvokeHandlerTest, RestartAppRequestsTheRestartThenAnswersNull) {
    // The hook runs at resolve time, so it proves the restart was requested before the answer was
    // given.
    auto responder = std::make_shared<RecordingResponder>([&] { EXPECT_EQ(app.restart_count(), 1); });
    ASSERT_TRUE(invoke_handler(InvokeCall{"restart_app", json::object(), false, responder}, services));
    const auto answer = responder->wait(0ms);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->resolved);
    // resolve carries JSON text, so a null result arrives as the four characters null.
    EXPECT_EQ(answer->text, "null");
    EXPECT_EQ(app.restart_count(), 1);
}

TEST_F(InvokeHandlerTest, AsynchronousCommandsAnswerFromAWorker) {
    const auto answer = call("detect_agent", {{"agentId", "codex-cli"}});
    ASSERT_TRUE(answer);
    // A thread id different from the caller's shows that the body ran elsewhere.
    EXPECT_NE(answer->thread, std::this_thread::get_id());
}

// A body that answers only once both calls are inside: a runner that ran them one after the other
// would time out here instead.
AgentDetection overlapping_detect(AgentIdArgs args, Services& services) {
    // The cast holds because the fixture's services wrap a TestApp. A timeout becomes an Error,
    // and the runner passes that on as the rejection text.
    if (!static_cast<TestApp&>(services.app).arrive_and_wait(2)) throw Error("calls did not overlap");
    AgentDetection detection;
    detection.agentId = args.agentId;
    return detection;
}

void failing_body(NoArgs, Services&) { throw Error("Unsupported agent: x"); }

// A small table that reuses the name detect_agent, so invoke_from_table routes that name to
// overlapping_detect instead of the real body.
constexpr CommandEntry kTestCommands[] = {
    {"detect_agent", CommandMode::Asynchronous, true, command<decode_agent_id, overlapping_detect>},
    {"fails", CommandMode::Asynchronous, false, command<decode_no_args, failing_body>},
};

TEST_F(InvokeHandlerTest, OverlappingCallsAreEachAnsweredWithTheirOwnResult) {
    auto first = std::make_shared<RecordingResponder>();
    auto second = std::make_shared<RecordingResponder>();
    // Both calls are dispatched before either answer is awaited, so both bodies can be inside at
    // the same time.
    ASSERT_TRUE(invoke_from_table({"detect_agent", {{"agentId", "codex-cli"}}, false, first}, services, kTestCommands));
    ASSERT_TRUE(invoke_from_table({"detect_agent", {{"agentId", "claude-cli"}}, false, second}, services, kTestCommands));
    const auto a = first->wait();
    const auto b = second->wait();
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->resolved) << a->text;
    ASSERT_TRUE(b->resolved) << b->text;
    // Each answer carries its own agentId, so results were not swapped between the overlapping
    // calls.
    EXPECT_EQ(json::parse(a->text)["agentId"], "codex-cli");
    EXPECT_EQ(json::parse(b->text)["agentId"], "claude-cli");
    // rfind with position 0 tests for a prefix. The serialized object must begin with an empty
    // platform followed by agentId, which fixes the field order.
    EXPECT_EQ(a->text.rfind("{\"platform\":\"\",\"agentId\":\"codex-cli\",", 0), 0u);
}

TEST_F(InvokeHandlerTest, BodyFailureIsTheRejectionWordForWord) {
    auto responder = std::make_shared<RecordingResponder>();
    // The thrown Error's text must become the rejection with nothing added.
    ASSERT_TRUE(invoke_from_table({"fails", json::object(), false, responder}, services, kTestCommands));
    const auto answer = responder->wait();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->resolved);
    EXPECT_EQ(answer->text, "Unsupported agent: x");
}

}  // namespace
}  // namespace velto
