// Relaunch through the fake outside programs: the PowerShell argument lists (with and without the
// localizer's launcher), the runner's failure texts, and the terminal with its fallback.
#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agents/embedded_scripts.hpp"
#include "agents/relaunch.hpp"
#include "base/error.hpp"
#include "shell/command_table.hpp"
#include "support/fake_programs.hpp"
#include "support/fake_services.hpp"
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

// Drops every occurrence of each listed name from a copy of names; the fixtures use it to give the
// fake fewer programs.
std::vector<std::string> without(std::vector<std::string> names, const std::vector<std::string>& drop) {
    for (const auto& name : drop) std::erase(names, name);
    return names;
}

class RelaunchTest : public ::testing::Test {
protected:
    // The fake knows only these program names, so subclasses pass shorter lists to make terminal
    // programs absent.
    explicit RelaunchTest(const std::vector<std::string>& names = FakePrograms::windows_names()) : fake(names) {}

    // Built on each call, so a limit_ms changed during a test applies to the next relaunch.
    RelaunchContext context() { return {*runner, env, limit_ms}; }
    std::string failure(const std::string& id) {
        try {
            relaunch_agent(id, context());
        } catch (const Error& e) {
            return e.what();
        }
        return "<no failure>";
    }
    // Detached starts log a moment later than the command answers.
    std::vector<json> started(const std::string& program, std::size_t count = 1) {
        // Polls at most 250 times, 20 ms apart (about 5 s), stops as soon as count calls are
        // logged, and otherwise returns whatever has been logged.
        for (int i = 0; i < 250 && fake.calls_of(program).size() < count; ++i) std::this_thread::sleep_for(20ms);
        return fake.calls_of(program);
    }

    FakePrograms fake;
    TempFolder home;
    FixedEnvironment env{{{"HOME", home.path().string()}}};
    std::unique_ptr<platform::ProcessRunner> runner = std::make_unique<test::InMemoryRunner>(fake, fake.environment());
    std::uint64_t limit_ms = 5000;
};

// The restart scripts are checked for their exact sizes, for the same first line, and for their
// own "not found" throw texts.
TEST(RestartScripts, AreEmbeddedWholeAndEndWithTheirOwnErrors) {
    const std::string_view codex = embedded_script("codex_restart.ps1");
    const std::string_view claude = embedded_script("claude_restart.ps1");
    EXPECT_EQ(codex.size(), 695u);
    EXPECT_EQ(claude.size(), 605u);
    EXPECT_EQ(codex.substr(0, 33), "\n$ErrorActionPreference = 'Stop'\n");
    EXPECT_EQ(claude.substr(0, 33), "\n$ErrorActionPreference = 'Stop'\n");
    EXPECT_NE(codex.find("throw 'Codex app was not found.'"), std::string_view::npos);
    EXPECT_NE(claude.find("throw 'Claude app was not found.'"), std::string_view::npos);
    // Windows line ends would change what PowerShell receives on the command line.
    EXPECT_EQ(codex.find('\r'), std::string_view::npos);
    EXPECT_EQ(claude.find('\r'), std::string_view::npos);
}

// Both Codex entry points send the same embedded script, while Claude's list also carries
// "-ExecutionPolicy Bypass"; the total of three calls shows that nothing else was started.
TEST_F(RelaunchTest, DesktopAppsRunTheirScriptsWithTheirArgumentLists) {
    relaunch_agent("codex-desktop", context());
    relaunch_codex_desktop(context());
    relaunch_agent("claude-desktop", context());
    const auto powershell = fake.calls_of("powershell.exe");
    ASSERT_EQ(powershell.size(), 3u);
    const json codex = {"-NoProfile", "-Command", std::string(embedded_script("codex_restart.ps1"))};
    EXPECT_EQ(powershell[0]["args"], codex);
    EXPECT_EQ(powershell[1]["args"], codex);
    EXPECT_EQ(powershell[2]["args"], json({"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command",
                                           std::string(embedded_script("claude_restart.ps1"))}));
    EXPECT_EQ(fake.calls().size(), 3u);
}

// The launcher path comes from HOME; once that file exists, codex-desktop runs it with "-File" in
// place of the embedded script, in a single call.
TEST_F(RelaunchTest, ZhCnLauncherReplacesTheCodexScript) {
    const fs::path launcher = home / ".codex" / "zh-cn-patched" / "launch-codex-zh-cn.ps1";
    EXPECT_EQ(zh_cn_launcher_path(env), launcher);
    fs::create_directories(launcher.parent_path());
    std::ofstream(launcher) << "# written by the localizer\n";
    relaunch_agent("codex-desktop", context());
    const auto powershell = fake.calls_of("powershell.exe");
    ASSERT_EQ(powershell.size(), 1u);
    EXPECT_EQ(powershell[0]["args"], json({"-NoProfile", "-ExecutionPolicy", "Bypass", "-File", launcher.string()}));
}

// Stderr is passed on unchanged; with limit_ms at 200, below the 1500 ms delay, the run times out
// instead.
TEST_F(RelaunchTest, ScriptFailuresAreTheRunnersTexts) {
    fake.answer("powershell.exe", {{"exit", 1}, {"stderr", "Codex app was not found.\r\n"}});
    EXPECT_EQ(failure("codex-desktop"), "powershell.exe exited with exit code: 1: Codex app was not found.\r\n");
    fake.clear_answers();
    fake.answer("powershell.exe", {{"delay_ms", 1500}});
    limit_ms = 200;
    EXPECT_EQ(failure("claude-desktop"), "Command timed out: powershell.exe");
}

// Ids are matched exactly, case included; the 50 ms pause gives any detached start time to be
// logged before the check that nothing ran.
TEST_F(RelaunchTest, UnknownIdFailsBeforeAnythingStarts) {
    EXPECT_EQ(failure("claude-code"), "Unsupported agent: claude-code");
    EXPECT_EQ(failure("Codex-Desktop"), "Unsupported agent: Codex-Desktop");
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(fake.calls().empty());
}

// Each command-line agent opens wt.exe with no arguments; started() waits for both detached starts
// to be logged.
TEST_F(RelaunchTest, CommandLineAgentsGetATerminalAndNothingElse) {
    relaunch_agent("codex-cli", context());
    relaunch_agent("claude-cli", context());
    const auto terminal = started("wt.exe", 2);
    ASSERT_EQ(terminal.size(), 2u);
    EXPECT_EQ(terminal[0]["args"], json::array());
    EXPECT_EQ(terminal[1]["args"], json::array());
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(fake.calls().size(), 2u) << "neither the agent nor PowerShell is started";
}

class NoWindowsTerminalTest : public RelaunchTest {
protected:
    NoWindowsTerminalTest() : RelaunchTest(without(FakePrograms::windows_names(), {"wt.exe"})) {}
};

// Without wt.exe the fallback is powershell.exe started with only "-NoExit".
TEST_F(NoWindowsTerminalTest, PowerShellWindowThatStaysOpenInstead) {
    relaunch_agent("claude-cli", context());
    const auto powershell = started("powershell.exe");
    ASSERT_EQ(powershell.size(), 1u);
    EXPECT_EQ(powershell[0]["args"], json({"-NoExit"}));
}

class NoTerminalAtAllTest : public RelaunchTest {
protected:
    NoTerminalAtAllTest() : RelaunchTest(without(FakePrograms::windows_names(), {"wt.exe", "powershell.exe"})) {}
};

// With neither program present, codex-cli reports the error of the second, PowerShell start under
// "Failed to open terminal", and codex-desktop reports the failed script run.
TEST_F(NoTerminalAtAllTest, FailsWithTheSecondStartsError) {
    EXPECT_EQ(failure("codex-cli"), "Failed to open terminal: program not found");
    EXPECT_EQ(failure("codex-desktop"), "Failed to run powershell.exe: program not found");
}

// The two commands as the bridge runs them: decoded arguments in, null out.
TEST_F(RelaunchTest, TheCommandsAnswerNullThroughTheTable) {
    test::WindowlessApp app;
    // No executor is given; the runner and environment are new objects that use the same fake and
    // variables as the fixture.
    test::FakeServices services{app, {.executor = nullptr,
                      .runner = std::make_shared<test::InMemoryRunner>(fake, fake.environment()),
                      .env = std::make_shared<FixedEnvironment>(env)}};
    const auto run = [&](const char* name, const json& args) {
        return find_command(name)->run(ArgumentReader(name, args, false), services);
    };
    // relaunch_codex takes no arguments; both commands answer the text "null" on success.
    EXPECT_EQ(run("relaunch_codex", json::object()), "null");
    EXPECT_EQ(run("relaunch_agent", {{"agentId", "claude-desktop"}}), "null");
    EXPECT_THROW(run("relaunch_agent", {{"agentId", "x"}}), Error);
    // Two calls only: the unknown id throws before any program is started.
    EXPECT_EQ(fake.calls_of("powershell.exe").size(), 2u);
}

}  // namespace
}  // namespace velto::agents
