/*
 * Tests dispatch_call and the shell plugins against fakes instead of the platform. DispatchTest
 * registers the clipboard and window-commands plugins and sends each call with a
 * RecordingResponder, which stores the answer and counts how many answers arrived. Its default
 * command handler records the call's name and declines it. FakeShell runs posted tasks at once and
 * returns its FakeWindow only for the label "main", and the window logs each action as a string.
 * The single-instance tests replace the guard with a GuardAcquirer lambda that either hands out a
 * FakeGuard counting its releases or acts as if another instance already holds the guard.
 */
#include "shell/plugins.hpp"

#include <gtest/gtest.h>

#include "base/error.hpp"
#include "shell/run.hpp"

namespace velto::shell {
namespace {

// Either value or error is set by one answer; count lets a test prove a call was answered exactly
// once, never twice or not at all.
struct Answer {
    std::optional<std::string> value, error;
    int count = 0;
};

class RecordingResponder final : public Responder {
public:
    explicit RecordingResponder(Answer& answer) : answer_(answer) {}
    void resolve(std::string json) override {
        answer_.value = std::move(json);
        ++answer_.count;
    }
    void reject(std::string text) override {
        answer_.error = std::move(text);
        ++answer_.count;
    }

private:
    Answer& answer_;
};

// Each window action is logged in call order, so a test can compare whole sequences such as show
// then focus.
class FakeWindow final : public platform::Window {
public:
    std::vector<std::string> events;
    void show() override { events.push_back("show"); }
    void focus() override { events.push_back("focus"); }
    void set_title(const std::string& title) override { events.push_back("title " + title); }
    void start_dragging() override { events.push_back("drag"); }
};

class FakeShell final : public platform::WindowShell {
public:
    FakeWindow window;
    bool has_window = true;
    std::optional<std::string> clipboard;
    void request_restart() override {}
    // Posted tasks run at once on the caller's thread, so every answer lands in the local Answer
    // before call() returns and reads it.
    void post_to_main(std::function<void()> task) override { task(); }
    std::filesystem::path data_dir() const override { return "/data"; }
    // A window exists only for the label "main" and only while has_window is true; clearing it
    // produces the "window not found" answers.
    platform::Window* find_window(std::string_view label) override {
        return has_window && label == "main" ? &window : nullptr;
    }
    // An empty clipboard is simulated by leaving clipboard as nullopt, which the plugin answers as
    // JSON null.
    void read_clipboard_text(std::function<void(std::optional<std::string>)> done) override { done(clipboard); }
    int run(const std::function<void()>&, const std::function<void()>&) override { return 0; }
    void exit(int) override {}
};

class DispatchTest : public ::testing::Test {
protected:
    DispatchTest() {
        plugins.push_back(make_clipboard_plugin());
        plugins.push_back(make_window_commands_plugin("main"));
    }

    // The default handler declines every call by returning false, which the dispatcher turns into
    // "Command <name> not found"; tests pass their own handler to answer or throw.
    Answer call(const std::string& name, std::function<bool(InvokeCall)> commands = nullptr) {
        Answer answer;
        // The call carries the name, an empty JSON object as arguments, false for the third field,
        // and a responder writing into this call's Answer.
        InvokeCall c{name, nlohmann::json::object(), false, std::make_shared<RecordingResponder>(answer)};
        if (!commands) commands = [this](InvokeCall received) {
            handled.push_back(received.name);
            return false;
        };
        dispatch_call(std::move(c), allowed, plugins, shell, commands);
        return answer;
    }

    FakeShell shell;
    Plugins plugins;
    std::vector<std::string> handled;
    // The permission table holds only these three names, so window.set_title, window.close and
    // clipboard.write_text are offered by plugins but must be refused.
    std::set<std::string> allowed = {"window.start_dragging", "clipboard.read_text", "app.version"};
};

TEST_F(DispatchTest, ShellCommandsOutsideThePermissionTableAreRefusedWithoutRunning) {
    // A trailing space, different case or empty parts are still refused, so matching against the
    // table is exact; each refusal must come before any window action or handler call.
    for (const char* name : {"window.set_title", "window.close", "clipboard.write_text",
                             "window.start_dragging ", "Window.start_dragging", "window.", "."}) {
        Answer answer = call(name);
        EXPECT_EQ(answer.error, "Command " + std::string(name) + " is not allowed for this window");
        EXPECT_EQ(answer.count, 1);
    }
    EXPECT_TRUE(shell.window.events.empty());
    EXPECT_TRUE(handled.empty());
}

TEST_F(DispatchTest, StartDraggingMovesTheMainWindow) {
    Answer answer = call("window.start_dragging");
    EXPECT_EQ(answer.value, "null");
    EXPECT_EQ(shell.window.events, std::vector<std::string>{"drag"});
    shell.has_window = false;
    EXPECT_EQ(call("window.start_dragging").error, "window not found");
}

TEST_F(DispatchTest, ClipboardReadGivesTheTextAsJsonOrNull) {
    // The quotes come back escaped, while the Chinese text and the full-width colon stay as raw
    // UTF-8 inside the JSON string.
    shell.clipboard = "邀请码：ABCD-1234 \"q\"";
    EXPECT_EQ(call("clipboard.read_text").value, "\"邀请码：ABCD-1234 \\\"q\\\"\"");
    shell.clipboard.reset();
    EXPECT_EQ(call("clipboard.read_text").value, "null");
}

TEST_F(DispatchTest, AnAllowedShellCommandThatNoPluginOffersIsNotFound) {
    // The name passes the permission table, yet neither registered plugin provides it, so the
    // answer is still not found.
    EXPECT_EQ(call("app.version").error, "Command app.version not found");
}

TEST_F(DispatchTest, OtherNamesGoToTheCommandHandler) {
    // A name outside the shell command table reaches the handler; the handler declines, so the
    // page gets not found and handled records the one name.
    Answer unknown = call("detect_codex_");
    EXPECT_EQ(unknown.error, "Command detect_codex_ not found");
    EXPECT_EQ(handled, std::vector<std::string>{"detect_codex_"});

    Answer handled_call = call("restart_app", [](InvokeCall c) {
        c.responder->resolve("null");
        return true;
    });
    EXPECT_EQ(handled_call.value, "null");
    EXPECT_EQ(handled_call.count, 1);

    // A handler that throws instead of answering still answers the page with the text.
    Answer thrown = call("detect_agent", [](InvokeCall) -> bool { throw Error("Unsupported agent: x"); });
    EXPECT_EQ(thrown.error, "Unsupported agent: x");
}

TEST(SingleInstancePlugin, ASecondStartEndsWithZeroAndTheRunningOneReleasesAtLoopEnd) {
    struct FakeGuard final : platform::InstanceGuard {
        int* released;
        explicit FakeGuard(int* r) : released(r) {}
        void release() override { ++*released; }
    };
    int released = 0;
    bool someone_runs = false;
    std::string seen_key;
    std::function<void(platform::Handover)> deliver;
    // The acquirer records the key it was given; while someone_runs is set it returns an empty
    // result (no guard, another instance holds it), otherwise it keeps on_second so the test can
    // later play a second start.
    GuardAcquirer acquire = [&](const std::string& key, const platform::Handover&,
                                std::function<void(platform::Handover)> on_second) -> platform::GuardResult {
        seen_key = key;
        if (someone_runs) return {};
        deliver = std::move(on_second);
        return {std::make_unique<FakeGuard>(&released)};
    };
    FakeShell shell;
    std::vector<std::string> calls;
    // The key comes from the first lambda, and the handover pairs a working folder with the
    // start's arguments.
    auto running = make_single_instance_plugin([] { return std::string("id-1000"); }, {"/cwd", {"a"}},
                                               focus_main_window, acquire);
    EXPECT_EQ(running->name(), "single-instance");
    // nullopt lets the first start go on; the second start's 0 tells the program to end with exit
    // code 0.
    EXPECT_EQ(running->setup(shell), std::nullopt);
    EXPECT_EQ(seen_key, "id-1000");

    someone_runs = true;
    auto second = make_single_instance_plugin([] { return std::string("id-1000"); }, {"/cwd", {"b"}},
                                              focus_main_window, acquire);
    EXPECT_EQ(second->setup(shell), 0);

    // The running one shows, then focuses its window; the arguments are not used.
    deliver({"/elsewhere", {"x"}});
    EXPECT_EQ(shell.window.events, (std::vector<std::string>{"show", "focus"}));
    shell.has_window = false;
    // Without a main window the handover is dropped, so the event count stays at two.
    deliver({"/elsewhere", {}});  // no window: nothing happens
    EXPECT_EQ(shell.window.events.size(), 2u);

    EXPECT_EQ(released, 0);
    // The guard is held for the whole run and released only at on_loop_end, exactly once.
    running->on_loop_end();
    EXPECT_EQ(released, 1);
}

TEST(SingleInstancePlugin, AGuardThatCannotBeHadLetsTheProgramRunOnItsOwnAndSaysWhy) {
    GuardAcquirer refused = [](const std::string&, const platform::Handover&,
                               std::function<void(platform::Handover)>) -> platform::GuardResult {
        // Failing to acquire the guard does not stop startup: setup prints the reason, prefixed
        // with "velto:", to standard error and returns nullopt.
        throw Error("The single-instance folder /run/user/1000 belongs to another user");
    };
    FakeShell shell;
    auto plugin = make_single_instance_plugin([] { return std::string("id-1000"); }, {}, focus_main_window, refused);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(plugin->setup(shell), std::nullopt);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "velto: starting without the single-instance guard: The single-instance folder /run/user/1000 belongs "
              "to another user\n");
    // No guard was acquired, so on_loop_end has nothing to release.
    plugin->on_loop_end();  // nothing to release
}

TEST(SetMainWindowTitle, SetsTheProductNameWhenTheWindowExists) {
    FakeShell shell;
    set_main_window_title(shell);
    // The title is the product name "Velto", and nothing is set once the window is gone.
    EXPECT_EQ(shell.window.events, std::vector<std::string>{"title Velto"});
    shell.has_window = false;
    set_main_window_title(shell);
    EXPECT_EQ(shell.window.events.size(), 1u);
}

}  // namespace
}  // namespace velto::shell
