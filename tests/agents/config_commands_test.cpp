// Which writer or restorer each agent and target reaches, and the texts of the refusals.
#include "agents/config_commands.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "account/site_address.hpp"
#include "agents/agent_files_fixture.hpp"
#include "agents/codex_wsl.hpp"
#include "base/error.hpp"
#include "support/fake_services.hpp"

namespace velto::agents {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;
using test::tree;

// Stands in for wsl.exe: records each run and answers with the script's lines.
class RecordingRunner : public platform::ProcessRunner {
public:
    std::string run_program_with_timeout(const platform::ProgramRun& run) override {
        runs.push_back(run);
        return output;
    }
    std::optional<std::string> start_detached(const std::string&, const std::vector<std::string>&) override {
        return "not expected here";
    }
    std::vector<platform::ProgramRun> runs;
    std::string output;
};

class ConfigCommandsTest : public test::AgentHomeTest {
protected:
    InstallOptions options(const std::string& agent, const std::string& target, const std::string& site = "https://veltorouter.com") {
        InstallOptions o;
        o.agentId = agent;
        o.target = target;
        o.siteUrl = site;
        o.apiKey = "sk-velto-0123456789";
        o.model = "gpt-5.5";
        return o;
    }
    std::string install_error(const InstallOptions& o) {
        try {
            install_codex_config(o, services);
        } catch (const Error& e) {
            return e.what();
        }
        return "(no failure)";
    }
    std::string restore_error(const std::string& agent, const OptText& target) {
        try {
            restore_agent_config(agent, target, services);
        } catch (const Error& e) {
            return e.what();
        }
        return "(no failure)";
    }
    fs::path config() const { return home() / ".codex" / "config.toml"; }

    test::WindowlessApp app;
    std::shared_ptr<RecordingRunner> runner = std::make_shared<RecordingRunner>();
    test::FakeServices services{app, {.runner = runner,
                                      .env = std::shared_ptr<platform::Environment>(&env, [](auto*) {}),
                                      .clock = std::shared_ptr<platform::Clock>(&clock, [](auto*) {})}};
};

TEST_F(ConfigCommandsTest, RefusalsComeBeforeAnyFileOrProgram) {
    const std::pair<InstallOptions, std::string> cases[] = {
        {options("Codex-CLI", "native"), "Unsupported agent: Codex-CLI"},
        {options(" codex-cli", "native"), "Unsupported agent:  codex-cli"},
        {options("", "wsl"), "Unsupported agent: "},
        // Before the site address is looked at.
        {options("codex-cli", "wsl", "not a url"), "Codex CLI 暂不支持写入 WSL 配置。"},
        {options("claude-cli", "wsl", "not a url"), "Claude Code 暂不支持写入 WSL 配置。"},
        {options("claude-desktop", "wsl", "not a url"), "Claude 暂不支持写入 WSL 配置。"},
    };
    for (const auto& [o, text] : cases) EXPECT_EQ(install_error(o), text) << o.agentId;
    EXPECT_EQ(restore_error("claude", std::nullopt), "Unsupported agent: claude");
    EXPECT_EQ(restore_error("CODEX-DESKTOP", "wsl"), "Unsupported agent: CODEX-DESKTOP");
    EXPECT_TRUE(runner->runs.empty());
    EXPECT_TRUE(tree(home()).empty());
}

TEST_F(ConfigCommandsTest, SiteAddressFailuresAreTheirOwnTexts) {
    for (const char* agent : {"codex-cli", "codex-desktop", "claude-cli", "claude-desktop"}) {
        EXPECT_THAT(install_error(options(agent, "native", "not a url")), StartsWith("Invalid site URL")) << agent;
    }
    EXPECT_THAT(install_error(options("codex-desktop", "wsl", "not a url")), StartsWith("Invalid site URL"));
    EXPECT_TRUE(runner->runs.empty());
    EXPECT_TRUE(tree(home()).empty());
}

TEST_F(ConfigCommandsTest, CodexAgentsWriteThisMachinesCodexUnlessTheTargetIsExactlyWsl) {
    const std::pair<std::string, std::string> cases[] = {
        {"codex-desktop", "native"}, {"codex-desktop", "WSL"}, {"codex-desktop", " wsl"},
        {"codex-desktop", ""},       {"codex-cli", "native"},
    };
    for (const auto& [agent, target] : cases) {
        fs::remove_all(home() / ".codex");
        const InstallConfigResult result = install_codex_config(options(agent, target), services);
        EXPECT_EQ(result.configPath, config().string()) << agent << " " << target;
        EXPECT_EQ(result.apiBaseUrl, account::api_base_url("https://veltorouter.com"));
        EXPECT_TRUE(fs::exists(config())) << agent << " " << target;
    }
    EXPECT_TRUE(runner->runs.empty());
}

TEST_F(ConfigCommandsTest, CodexDesktopWithTargetWslRunsTheScriptInWsl) {
    runner->output = "/home/dev/.codex/config.toml\n/home/dev/.codex/config.toml.rivuzezeded-backup-20261215120000\n";
    const InstallConfigResult result = install_codex_config(options("codex-desktop", "wsl"), services);
    ASSERT_EQ(runner->runs.size(), 1u);
    EXPECT_EQ(runner->runs[0].program, "wsl.exe");
    EXPECT_EQ(runner->runs[0].limit_ms, kWslScriptLimitMs);
    EXPECT_EQ(result.configPath, "/home/dev/.codex/config.toml");
    EXPECT_EQ(result.backupPath, "/home/dev/.codex/config.toml.rivuzezeded-backup-20261215120000");
    EXPECT_EQ(result.envPersistence, std::vector<std::string>{"WSL ~/.codex/auth.json"});
    EXPECT_TRUE(tree(home()).empty());
}

TEST_F(ConfigCommandsTest, RestoreReachesWslOnlyForCodexDesktopWithTargetWsl) {
    runner->output = "/home/dev/.codex/config.toml\n\n1\n";
    const RestoreResult wsl = restore_agent_config("codex-desktop", "wsl", services);
    EXPECT_TRUE(wsl.restored);
    EXPECT_EQ(wsl.configPath, "/home/dev/.codex/config.toml");
    ASSERT_EQ(runner->runs.size(), 1u);
    EXPECT_EQ(runner->runs[0].arguments.at(1), "-lc");

    const std::pair<std::string, OptText> natives[] = {
        {"codex-desktop", std::nullopt}, {"codex-desktop", "native"}, {"codex-desktop", "WSL"},
        {"codex-cli", std::nullopt},     {"codex-cli", "wsl"},  // no failure: the target is not looked at
    };
    for (const auto& [agent, target] : natives) {
        test::write_file(config(), "model = \"o3\"\nmodel_provider = \"rivuzezeded\"\napproval_policy = \"never\"\n");
        const RestoreResult result = restore_agent_config(agent, target, services);
        EXPECT_TRUE(result.restored) << agent;
        EXPECT_EQ(result.configPath, config().string());
        EXPECT_EQ(test::read_file(config()), "approval_policy = \"never\"\n");
    }
    test::write_file(config(), "model_provider = \"rivuzezeded\"\n");
    EXPECT_TRUE(restore_native_config(services).restored);
    EXPECT_EQ(test::read_file(config()), "");
    EXPECT_EQ(runner->runs.size(), 1u);
}

TEST_F(ConfigCommandsTest, ClaudeAgentsGetTheOriginAndTheirOwnRestorers) {
    env.set("LOCALAPPDATA", (home() / "local").string());
    const std::string origin = account::site_to_api_origin("https://veltorouter.com");

    const InstallConfigResult code = install_codex_config(options("claude-cli", "native"), services);
    EXPECT_EQ(code.configPath, (home() / ".claude" / "settings.json").string());
    EXPECT_EQ(code.envPersistence, std::vector<std::string>{"~/.claude/settings.json env"});
    EXPECT_NE(test::read_file(home() / ".claude" / "settings.json").find("\"ANTHROPIC_BASE_URL\": \"" + origin + "\""),
              std::string::npos);

    const InstallConfigResult desktop = install_codex_config(options("claude-desktop", "WSL"), services);
    const fs::path profile = home() / "local" / "Claude-3p" / "configLibrary" / "00000000-0000-4000-8000-000000157210.json";
    EXPECT_EQ(desktop.configPath, profile.string());
    EXPECT_EQ(desktop.envPersistence, std::vector<std::string>{"Claude Desktop 3P gateway profile"});
    EXPECT_TRUE(fs::exists(profile));
    EXPECT_FALSE(fs::exists(config()));  // neither touched the Codex files

    // The target is not looked at on restore.
    EXPECT_TRUE(restore_agent_config("claude-cli", "wsl", services).restored);
    EXPECT_TRUE(restore_agent_config("claude-desktop", "wsl", services).restored);
    EXPECT_FALSE(fs::exists(profile));
    EXPECT_TRUE(runner->runs.empty());
}

}  // namespace
}  // namespace velto::agents
