// The install flows through the fake outside programs: the fake where.exe searches the PATH we give it,
// the fake npm.cmd answers as scripted, and the browser is a recorder.
#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agents/install_flows.hpp"
#include "base/error.hpp"
#include "bridge/result_writer.hpp"
#include "platform/browser_opener.hpp"
#include "shell/command_table.hpp"
#include "support/fake_programs.hpp"
#include "support/fake_services.hpp"
#include "support/file_io.hpp"
#include "support/fixed_environment.hpp"
#include "support/in_memory_runner.hpp"

namespace velto::agents {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using test::FakePrograms;
using test::FixedEnvironment;
using test::TempFolder;
using Texts = std::vector<std::string>;
using namespace std::chrono_literals;

const Texts kNpmArguments{"install", "-g", "@openai/codex", "--registry", "https://registry.npmmirror.com"};
constexpr const char* kInstalledAction = "Installed @openai/codex with npm registry https://registry.npmmirror.com";
constexpr const char* kStoreLink = "https://get.microsoft.com/installer/download/9PLM9XGG6VKS?cid=velto_desktop";

std::vector<std::string> without(std::vector<std::string> names, const std::string& name) {
    std::erase(names, name);
    return names;
}

Texts args_of(const std::vector<json>& calls) {
    Texts out;
    for (const auto& call : calls) out.push_back(call["args"].dump());
    return out;
}

// What a real global install does to the disk: the tool's shim appears in npm's folder.
class NpmInstallsCodex final : public platform::ProcessRunner {
public:
    NpmInstallsCodex(platform::ProcessRunner& inner, fs::path shim) : inner_(inner), shim_(std::move(shim)) {}
    std::string run_program_with_timeout(const platform::ProgramRun& run) override {
        std::string out = inner_.run_program_with_timeout(run);
        if (run.program == "npm.cmd") FakePrograms::make_executable(shim_);
        return out;
    }
    std::optional<std::string> start_detached(const std::string& program, const Texts& arguments) override {
        return inner_.start_detached(program, arguments);
    }

private:
    platform::ProcessRunner& inner_;
    fs::path shim_;
};

class InstallFlowTest : public ::testing::Test {
protected:
    explicit InstallFlowTest(const std::vector<std::string>& names = FakePrograms::windows_names()) : fake(names) {}

    InstallContext context(platform::ProcessRunner& with) {
        return {with, env,
                [this](const std::string& url) {
                    if (!open_failure.empty()) throw Error(open_failure);
                    opened.push_back(url);
                },
                2000, npm_limit_ms};
    }
    InstallContext context() { return context(*runner); }

    std::string install(const std::string& id) { return to_compact_json(open_agent_install(id, context())); }
    std::string failure(const std::string& id) {
        try {
            open_agent_install(id, context());
        } catch (const Error& e) {
            return e.what();
        }
        return "<no failure>";
    }
    void write(const fs::path& relative, const std::string& text) { test::write_file(home / relative, text); }
    void on_path(const std::string& program) { FakePrograms::make_executable(tools / (program + ".cmd")); }
    std::string search_path() const { return fake.environment(tools.path().string()).at("PATH"); }

    FakePrograms fake;
    TempFolder home, tools;
    FixedEnvironment env{{{"HOME", home.path().string()}, {"PATH", search_path()}}};
    std::unique_ptr<test::InMemoryRunner> runner = std::make_unique<test::InMemoryRunner>(fake, fake.environment(tools.path().string()));
    std::uint64_t npm_limit_ms = 10000;
    Texts opened;
    std::string open_failure;
};

TEST_F(InstallFlowTest, EveryOutcomeWithItsTextsAndFlags) {
    const auto answer = [](bool installed, bool by_installer, bool manual, const std::string& message,
                           const std::string& urls, const Texts& actions) {
        return "{\"installed\":" + std::string(installed ? "true" : "false") + ",\"installedByInstaller\":" +
               (by_installer ? "true" : "false") + ",\"requiresManualAction\":" + (manual ? "true" : "false") +
               ",\"message\":" + json(message).dump() + urls + ",\"actions\":" + json(actions).dump() + "}";
    };
    struct Case {
        std::string title, id;
        std::function<void()> arrange;
        std::string expected;
        Texts opened;
    };
    const Case cases[] = {
        {"Codex CLI already there", "codex-cli", [&] { on_path("codex"); },
         answer(true, false, false, "Codex CLI 已安装。", "", {"codex CLI found on PATH"}), {}},
        {"Codex CLI installed, not yet visible", "codex-cli", [] {},
         answer(true, true, false, "Codex CLI 已通过 npm 安装。", "",
                {kInstalledAction, "npm install completed, but codex was not visible on PATH in this session"}),
         {}},
        {"Codex desktop state from auth.json", "codex-desktop", [&] { write(".codex/auth.json", "{}"); },
         answer(true, false, false, "Codex Desktop 已安装。", "", {}), {}},
        {"Codex desktop state from a non-blank config.toml", "codex-desktop",
         [&] { write(".codex/config.toml", "model = \"o3\"\n"); },
         answer(true, false, false, "Codex Desktop 已安装。", "", {}), {}},
        {"Codex installer opened (blank config.toml)", "codex-desktop", [&] { write(".codex/config.toml", " \n\t\n"); },
         answer(false, false, true, "已在浏览器打开 Codex 官方 Windows 安装器。请下载并安装 Codex 后回到这里重试。",
                std::string(",\"downloadUrl\":\"") + kStoreLink +
                    "\",\"fallbackDownloadUrl\":\"https://codex-mirror.veltorouter.com/latest/win\"",
                {std::string("Opened Codex Windows installer: ") + kStoreLink}),
         {kStoreLink}},
        {"Claude Code already there", "claude-cli", [&] { on_path("claude"); },
         answer(true, false, false, "Claude Code 已安装。", "", {"claude CLI found on PATH"}), {}},
        {"Claude desktop files there", "claude-desktop",
         [&] { write("AppData/Local/Claude/claude_desktop_config.json", "{}"); },
         answer(true, false, false, "Claude 已安装。", "", {"Claude config files found"}), {}},
        {"Claude Code page opened", "claude-cli", [] {},
         answer(false, false, true, "已在浏览器打开 Claude Code 安装说明。安装完成后回到这里继续配置。",
                ",\"downloadUrl\":\"https://docs.anthropic.com/en/docs/claude-code/setup\"",
                {"Opened Claude Code install page: https://docs.anthropic.com/en/docs/claude-code/setup"}),
         {"https://docs.anthropic.com/en/docs/claude-code/setup"}},
        {"Claude desktop page opened", "claude-desktop", [] {},
         answer(false, false, true, "已在浏览器打开 Claude 安装说明。安装完成后回到这里继续配置。",
                ",\"downloadUrl\":\"https://claude.ai/download\"", {"Opened Claude install page: https://claude.ai/download"}),
         {"https://claude.ai/download"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        fs::remove_all(home / ".codex");
        fs::remove_all(home / "AppData");
        for (const auto& entry : fs::directory_iterator(tools.path())) fs::remove(entry.path());
        opened.clear();
        c.arrange();
        EXPECT_EQ(install(c.id), c.expected);
        EXPECT_EQ(opened, c.opened);
    }
}

TEST_F(InstallFlowTest, CodexCliAlreadyThereLooksUpNothingElse) {
    on_path("codex");
    install("codex-cli");
    EXPECT_EQ(args_of(fake.calls_of("where.exe")), Texts{"[\"codex\"]"});
    EXPECT_TRUE(fake.calls_of("npm.cmd").empty());
}

TEST_F(InstallFlowTest, NpmInstallRunsOnceAndTheToolIsLookedUpAgain) {
    NpmInstallsCodex installing(*runner, tools / "codex.cmd");
    const InstallResult result = install_codex_cli(context(installing));
    EXPECT_EQ(result.actions, (Texts{kInstalledAction, "codex CLI found on PATH after npm install"}));
    const auto npm = fake.calls_of("npm.cmd");
    ASSERT_EQ(npm.size(), 1u);
    EXPECT_EQ(npm[0]["args"], json(kNpmArguments));
    // Inherited environment: the process's own PATH, not the extended one.
    EXPECT_EQ(npm[0]["env"]["PATH"], search_path());
    EXPECT_EQ(opened, Texts{});
}

TEST_F(InstallFlowTest, FailedInstallWithoutExtendedPathGivesTheRunnersTextOnce) {
    // Nothing on the process search path that the extended path could list.
    env.unset("PATH");
    fake.answer("npm.cmd", {{"args", kNpmArguments}, {"exit", 1}, {"stderr", "npm ERR! code E404\n"}});
    EXPECT_EQ(failure("codex-cli"), "通过 npm 安装 Codex CLI 失败: npm.cmd exited with exit code: 1: npm ERR! code E404\n");
    EXPECT_EQ(fake.calls_of("npm.cmd").size(), 1u);
}

TEST_F(InstallFlowTest, MissingNpmIsTheCommandsFailureAndNothingRuns) {
    fake.answer("where.exe", {{"args", {"npm"}}, {"exit", 1}});
    EXPECT_EQ(failure("codex-cli"), "未检测到 npm。请先安装 Node.js/npm，或确认 npm 已加入系统 PATH 后重试。");
    // The lookup was retried under the extended path before giving up.
    EXPECT_EQ(args_of(fake.calls_of("where.exe")), (Texts{"[\"codex\"]", "[\"codex\"]", "[\"npm\"]", "[\"npm\"]"}));
    EXPECT_TRUE(fake.calls_of("npm.cmd").empty());
}

TEST_F(InstallFlowTest, UnknownIdAndOpenerFailuresAreTheCommandsFailures) {
    EXPECT_EQ(failure("claude-code"), "Unsupported agent: claude-code");
    EXPECT_TRUE(fake.calls().empty());
    open_failure = "Could not open external URL: program not found";
    EXPECT_EQ(failure("codex-desktop"), open_failure);
    EXPECT_EQ(failure("claude-desktop"), open_failure);
    try {
        open_codex_install(context());
        ADD_FAILURE() << "no failure";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), open_failure);
    }
}

TEST_F(InstallFlowTest, TimedOutFirstRunIsEndedBeforeTheRetry) {
    npm_limit_ms = 300;
    fake.answer("npm.cmd", {{"delay_ms", 2500}});
    EXPECT_EQ(failure("codex-cli"), "通过 npm 安装 Codex CLI 失败: Command timed out: npm.cmd");
    const auto npm = fake.calls_of("npm.cmd");
    ASSERT_EQ(npm.size(), 2u);
    const int first = npm[0]["pid"].get<int>(), second = npm[1]["pid"].get<int>();
    const auto last_start = runner->last_start_when_ended(first);
    ASSERT_TRUE(last_start) << "the first install still runs beside the retry";
    EXPECT_LT(*last_start, second) << "the first install was ended only after the retry started";
    // The last run is left to finish as the runner leaves any timed-out child.
    EXPECT_FALSE(runner->ended(second));
}

// The two commands as the bridge runs them, with the Windows browser start (the fake rundll32.exe).
TEST_F(InstallFlowTest, TheCommandsAnswerThroughTheTable) {
    on_path("codex");
    test::WindowlessApp app;
    std::shared_ptr<platform::ProcessRunner> shared_runner = std::move(runner);
    test::FakeServices services{app, {.executor = nullptr,
                      .runner = shared_runner,
                      .env = std::make_shared<FixedEnvironment>(env),
                      .browser = platform::make_process_browser_opener(shared_runner, platform::windows_browser_start)}};
    const auto run = [&](const char* name, const json& args) {
        return find_command(name)->run(ArgumentReader(name, args, false), services);
    };
    EXPECT_EQ(run("open_agent_install", {{"agentId", "codex-cli"}}),
              "{\"installed\":true,\"installedByInstaller\":false,\"requiresManualAction\":false,\"message\":\"Codex CLI "
              "已安装。\",\"actions\":[\"codex CLI found on PATH\"]}");
    EXPECT_THAT(run("open_codex_install", json::object()), ::testing::StartsWith("{\"installed\":false,"));
    std::vector<json> browser;
    for (int i = 0; i < 250 && browser.empty(); ++i, std::this_thread::sleep_for(20ms)) browser = fake.calls_of("rundll32.exe");
    ASSERT_EQ(browser.size(), 1u);
    EXPECT_EQ(browser[0]["args"], json({"url.dll,FileProtocolHandler", kStoreLink}));
    write(".codex/auth.json", "{}");
    EXPECT_EQ(run("open_agent_install", {{"agentId", "codex-desktop"}}),
              "{\"installed\":true,\"installedByInstaller\":false,\"requiresManualAction\":false,\"message\":\"Codex "
              "Desktop 已安装。\",\"actions\":[]}");
    EXPECT_THROW(run("open_agent_install", {{"agentId", "codex"}}), Error);
}

// npm only in %APPDATA%\npm, which the process's search path lacks.
class NpmOnExtendedPathTest : public InstallFlowTest {
protected:
    NpmOnExtendedPathTest() : InstallFlowTest(without(FakePrograms::windows_names(), "npm.cmd")) {
        fs::create_directories(appdata / "npm");
        fs::create_symlink(VELTO_FAKE_PROGRAM, appdata / "npm" / "npm.cmd");
        env.set("APPDATA", appdata.path().string());
    }
    std::string extended() const { return search_path() + ":" + (appdata / "npm").string(); }
    TempFolder appdata;
};

TEST_F(NpmOnExtendedPathTest, LookupAndInstallSucceedThroughTheRetry) {
    EXPECT_EQ(install("codex-cli"),
              "{\"installed\":true,\"installedByInstaller\":true,\"requiresManualAction\":false,\"message\":\"Codex CLI "
              "已通过 npm 安装。\",\"actions\":[\"" + std::string(kInstalledAction) +
                  "\",\"npm install completed, but codex was not visible on PATH in this session\"]}");
    // The first npm.cmd run could not start; only the retry ran, with the extended search path.
    const auto npm = fake.calls_of("npm.cmd");
    ASSERT_EQ(npm.size(), 1u);
    EXPECT_EQ(npm[0]["args"], json(kNpmArguments));
    EXPECT_EQ(npm[0]["env"]["PATH"], extended());
    EXPECT_EQ(npm[0]["env"]["VELTO_FAKE_SCENARIO"], fake.scenario_path().string());
    const auto where = fake.calls_of("where.exe");
    ASSERT_EQ(where.size(), 6u);
    EXPECT_EQ(where[3]["args"], json({"npm"}));
    EXPECT_EQ(where[3]["env"]["PATH"], extended());
}

TEST_F(NpmOnExtendedPathTest, FailingRetryGivesTheLastRunsText) {
    fake.answer("npm.cmd", {{"exit", 243}, {"stderr", "npm ERR! EACCES: permission denied"}});
    EXPECT_EQ(failure("codex-cli"),
              "通过 npm 安装 Codex CLI 失败: npm.cmd exited with exit code: 243: npm ERR! EACCES: permission denied");
}

}  // namespace
}  // namespace velto::agents
