// The update operations as the page calls them: release handles, their arguments and answers.
#include "shell/update_plugin.hpp"

#include <gtest/gtest.h>

#include "base/error.hpp"
#include "config/app_config.hpp"

namespace velto::shell {
namespace {

using nlohmann::json;

// Unlike the dispatcher tests, no answer count is kept; only the last value or error is held.
struct Answer {
    std::optional<std::string> value, error;
};

class RecordingResponder final : public Responder {
public:
    explicit RecordingResponder(Answer& answer) : answer_(answer) {}
    void resolve(std::string json) override { answer_.value = std::move(json); }
    void reject(std::string text) override { answer_.error = std::move(text); }

private:
    Answer& answer_;
};

// Runs each task at once, on the calling thread.
class InlineExecutor final : public Executor {
public:
    // Spawned tasks run inline, so a download and install finishes before call() returns and its
    // answer is already recorded.
    void spawn(std::function<void()> task) override { task(); }
    void wait_idle() override {}
};

// No window is ever found and the clipboard is always empty; the update operations need neither.
class NoWindowShell final : public platform::WindowShell {
public:
    void request_restart() override {}
    void post_to_main(std::function<void()> task) override { task(); }
    std::filesystem::path data_dir() const override { return "/data"; }
    platform::Window* find_window(std::string_view) override { return nullptr; }
    void read_clipboard_text(std::function<void(std::optional<std::string>)> done) override { done(std::nullopt); }
    int run(const std::function<void()>&, const std::function<void()>&) override { return 0; }
    void exit(int) override {}
};

// check returns whatever offered holds; download_and_install throws install_failure when it is
// set, otherwise records the installed version.
struct FakeUpdater final : platform::Updater {
    std::optional<platform::Release> offered;
    std::vector<std::string> installed;
    std::string install_failure;
    std::optional<platform::Release> check() override { return offered; }
    void download_and_install(const platform::Release& release) override {
        if (!install_failure.empty()) throw Error(install_failure);
        installed.push_back(release.version);
    }
};

class UpdatePluginTest : public ::testing::Test {
protected:
    // The update and resources plugins come from one factory; the closing tests show they share
    // the release handles, since closing rid 1 through resources makes update refuse it.
    void set_up(UpdaterMaker maker) {
        plugins_ = make_update_plugins(std::move(maker), std::make_shared<InlineExecutor>());
        plugins_.update->setup(shell_);
        plugins_.resources->setup(shell_);
    }
    void SetUp() override {
        // updater_ is set only when the plugin calls the maker; the tests first touch it after a
        // call has gone through.
        set_up([this](platform::WindowShell&) {
            auto updater = std::make_unique<FakeUpdater>();
            updater_ = updater.get();
            return updater;
        });
    }

    // Through the dispatcher and the program's own permission table, as the page's calls go.
    Answer call(const std::string& group, const std::string& command, json args = json::object()) {
        Answer answer;
        InvokeCall c{group + "." + command, std::move(args), false, std::make_shared<RecordingResponder>(answer)};
        Plugins plugins;
        // The plugins are moved into a local list for one dispatch and moved back afterwards, so
        // the same instances, with their handle numbering, last across calls.
        plugins.push_back(std::move(plugins_.update));
        plugins.push_back(std::move(plugins_.resources));
        dispatch_call(std::move(c), allowed_, plugins, shell_, [](InvokeCall) { return false; });
        plugins_.update = std::move(plugins[0]);
        plugins_.resources = std::move(plugins[1]);
        return answer;
    }

    NoWindowShell shell_;
    UpdatePlugins plugins_;
    // The allowed names come from the program's embedded configuration, so a command the real
    // table leaves out is refused here too.
    std::set<std::string> allowed_ = config::build_generated_context(config::embedded_assets()).allowed_shell_commands;
    FakeUpdater* updater_ = nullptr;
};

TEST_F(UpdatePluginTest, CheckAnswersNullOrAHandleThatInstallAndCloseTakeOnce) {
    EXPECT_EQ(call("update", "check").value, "null");

    // A release has a version, notes, the raw JSON it came from and an empty fourth field; the raw
    // JSON is passed through to the page as rawJson.
    updater_->offered = platform::Release{"0.2.0", "Notes", json{{"version", "0.2.0"}, {"desktop_update", {{"mode", "force"}}}}, {}};
    Answer first = call("update", "check");
    ASSERT_TRUE(first.value) << first.error.value_or("");
    EXPECT_EQ(json::parse(*first.value),
              (json{{"rid", 1}, {"version", "0.2.0"}, {"notes", "Notes"},
                    {"rawJson", {{"version", "0.2.0"}, {"desktop_update", {{"mode", "force"}}}}}}));
    // Handles count up from 1 and a repeated check never reuses one: the second check gets rid 2.
    EXPECT_EQ(json::parse(*call("update", "check").value)["rid"], 2);  // each check is a handle of its own

    EXPECT_EQ(call("update", "download_and_install", {{"rid", 2}}).value, "null");
    EXPECT_EQ(updater_->installed, std::vector<std::string>{"0.2.0"});

    // Closing removes the handle: a second close of rid 1 fails, an install through rid 1 is
    // refused, and only the install through rid 2 happened.
    EXPECT_EQ(call("resources", "close", {{"rid", 1}}).value, "null");
    EXPECT_EQ(call("resources", "close", {{"rid", 1}}).error, "Unknown resource id 1");
    EXPECT_EQ(call("update", "download_and_install", {{"rid", 1}}).error, "Unknown release handle 1");
    EXPECT_EQ(updater_->installed.size(), 1u);
}

TEST_F(UpdatePluginTest, ArgumentsAndFailuresComeBackAsOneText) {
    // This check creates handle 1, which the argument cases and the install failure below use.
    updater_->offered = platform::Release{"0.2.0", "", json::object(), {}};
    call("update", "check");
    struct Case {
        std::string group, command;
        json args;
        std::string error;
    };
    // A missing key, a string, a null and a negative number are each refused with one text naming
    // the argument and the command, without installing.
    for (const Case& c : std::vector<Case>{
             {"update", "download_and_install", json::object(),
              "invalid args `rid` for command `update.download_and_install`: command update.download_and_install missing required key rid"},
             {"update", "download_and_install", {{"rid", "1"}},
              "invalid args `rid` for command `update.download_and_install`: invalid type: string \"1\", expected u64"},
             {"update", "download_and_install", {{"rid", nullptr}},
              "invalid args `rid` for command `update.download_and_install`: invalid type: null, expected u64"},
             {"resources", "close", {{"rid", -1}},
              "invalid args `rid` for command `resources.close`: invalid value: integer `-1`, expected u64"},
         }) {
        EXPECT_EQ(call(c.group, c.command, c.args).error, c.error) << c.args.dump();
    }

    updater_->install_failure = "Update package rejected: its signature does not match the package";
    // The updater's failure text reaches the page unchanged.
    EXPECT_EQ(call("update", "download_and_install", {{"rid", 1}}).error, updater_->install_failure);

    // The page uses only the combined operation; the separate steps are allowed but not offered.
    EXPECT_EQ(call("update", "install", {{"rid", 1}}).error, "Command update.install not found");
}

TEST_F(UpdatePluginTest, AFacilityThatCouldNotBeBuiltRefusesEveryCallWithItsReason) {
    // The maker throws, so the facility cannot be built; every later call is refused with that
    // same reason instead of reaching an updater.
    set_up([](platform::WindowShell&) -> std::unique_ptr<platform::Updater> {
        throw Error("The program's version \"x\" is not a semantic version");
    });
    EXPECT_EQ(call("update", "check").error, "The program's version \"x\" is not a semantic version");
    EXPECT_EQ(call("update", "download_and_install", {{"rid", 1}}).error,
              "The program's version \"x\" is not a semantic version");
}

}  // namespace
}  // namespace velto::shell
