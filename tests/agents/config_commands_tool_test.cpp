// Install then restore of every agent through velto-invoke, as the page calls them, in a temporary
// home: what the user owned in the agents' files comes back; only what the restore itself changes
// differs (auth.json, which an install replaces whole, and the desktop app's deploymentMode).
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agents/agent_files_fixture.hpp"
#include "agents/codex_config_fixtures.hpp"
#include "support/fake_programs.hpp"
#include "support/temp_folder.hpp"

namespace velto::agents {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using test::read_file;
using test::write_file;

struct ToolRun {
    int exit_code = -1;
    json answer;        // the parsed standard output when the call resolved
    std::string error;  // the standard error
};

std::string quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

fs::path tool_path() {
    const char* build = std::getenv("VELTO_BUILD_DIR");
    const fs::path folder = build ? fs::path(build) : fs::read_symlink("/proc/self/exe").parent_path();
    return folder / "velto-invoke";
}

// Runs the tool with exactly the environment given.
ToolRun run_tool(const std::string& name, const json& args, const std::map<std::string, std::string>& env) {
    velto::test::TempFolder out;
    std::string command = "/usr/bin/env -i";
    for (const auto& [key, value] : env) command += " " + quote(key + "=" + value);
    command += " " + quote(tool_path().string()) + " " + quote(name) + " " + quote(args.dump()) + " >" +
               quote((out / "stdout").string()) + " 2>" + quote((out / "stderr").string());
    const int status = std::system(command.c_str());
    ToolRun run;
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.error = read_file(out / "stderr");
    if (run.exit_code == 0) run.answer = json::parse(read_file(out / "stdout"));
    return run;
}

const std::string kSite = "https://veltorouter.com";
const std::string kKey = "sk-velto-tool-test-0123456789";

json install_args(const std::string& agent, const std::string& target) {
    json options = {{"target", target}, {"siteUrl", kSite}, {"apiKey", kKey}, {"model", "gpt-5.5"}};
    if (!agent.empty()) options["agentId"] = agent;
    return {{"options", options}};
}

// The user's own files of every agent, before any install.
struct UserFiles {
    std::string config_toml = velto::codex::fixtures::compose(velto::codex::fixtures::kRealistic);
    json auth = {{"auth_mode", "chatgpt"}, {"tokens", {{"id_token", "eyJ"}, {"refresh_token", "r"}}}};
    json claude_settings = {{"model", "opus"},
                            {"permissions", {{"allow", {"Bash(npm test)"}}, {"deny", json::array()}}},
                            {"env", {{"ANTHROPIC_API_KEY", "sk-ant-own"}, {"HTTP_PROXY", "http://proxy:3128"}}},
                            {"hooks", {{"PostToolUse", json::array({{{"matcher", "Edit"}}})}}}};
    json desktop_config = {{"mcpServers", {{"files", {{"command", "npx"}, {"args", {"-y", "files"}}}}}},
                           {"deploymentMode", "1p"}};
    json gateway_config = {{"enterpriseConfig", {{"orgPolicy", "strict"}}}, {"theme", "dark"}};
    json meta = {{"entries", json::array({{{"id", "mine"}, {"name", "My gateway"}}})},
                 {"appliedId", "mine"},
                 {"version", 2}};
};

class ConfigCommandsToolTest : public ::testing::Test {
protected:
    ConfigCommandsToolTest() {
        env_ = {{"HOME", home().string()}, {"LOCALAPPDATA", (home() / "AppData" / "Local").string()},
                {"PATH", "/usr/bin:/bin"}, {"XDG_DATA_HOME", (home() / "data").string()}};
        write_file(config(), user_.config_toml);
        write_file(auth(), user_.auth.dump());
        write_file(claude_settings(), "// mine\n" + user_.claude_settings.dump(2) + "\n");
        write_file(local() / "Claude" / "claude_desktop_config.json", user_.desktop_config.dump());
        write_file(local() / "Claude-3p" / "claude_desktop_config.json", user_.gateway_config.dump());
        write_file(local() / "Claude-3p" / "configLibrary" / "_meta.json", user_.meta.dump());
    }

    const fs::path& home() const { return home_.path(); }
    fs::path config() const { return home() / ".codex" / "config.toml"; }
    fs::path auth() const { return home() / ".codex" / "auth.json"; }
    fs::path claude_settings() const { return home() / ".claude" / "settings.json"; }
    fs::path local() const { return home() / "AppData" / "Local"; }
    static json json_file(const fs::path& path) { return json::parse(read_file(path)); }

    ToolRun run(const std::string& name, const json& args) { return run_tool(name, args, env_); }

    velto::test::TempFolder home_;
    std::map<std::string, std::string> env_;
    UserFiles user_;
};

TEST_F(ConfigCommandsToolTest, CodexInstallThenRestoreGivesBackEveryLineTheUserOwned) {
    const std::pair<std::string, std::string> requests[] = {{"", "native"}, {"codex-desktop", "WSL"}, {"codex-cli", "native"}};
    for (const auto& [agent, target] : requests) {
        SCOPED_TRACE(agent + " " + target);
        const ToolRun installed = run("install_codex_config", install_args(agent, target));
        ASSERT_EQ(installed.exit_code, 0) << installed.error;
        EXPECT_EQ(installed.answer["configPath"], config().string());
        const std::string backup = installed.answer.value("backupPath", "");
        EXPECT_EQ(read_file(backup), user_.config_toml);  // the first backup, whichever request made it
        EXPECT_THAT(read_file(config()), HasSubstr("experimental_bearer_token = \"" + kKey + "\""));
        EXPECT_EQ(json_file(auth()), json({{"OPENAI_API_KEY", kKey}}));

        const json restore_args = agent.empty() ? json{{"agentId", "codex-desktop"}, {"target", nullptr}}
                                                : json{{"agentId", agent}, {"target", target}};
        const ToolRun restored = run("restore_agent_config", restore_args);
        ASSERT_EQ(restored.exit_code, 0) << restored.error;
        EXPECT_EQ(restored.answer, json({{"restored", true}, {"configPath", config().string()}}));
        const std::string back = read_file(config());
        // The user's lines in their order; the settings the block displaced come back where the top-level
        // settings end.
        using velto::codex::fixtures::Role;
        std::string expected;
        std::string displaced;
        for (const auto& line : velto::codex::fixtures::kRealistic) {
            if (line.role == Role::kDisplaced) displaced += line.text + "\n";
            if (line.text.starts_with("[") && !displaced.empty()) expected += std::exchange(displaced, "");
            if (line.role == Role::kUser && !line.text.empty()) expected += line.text + "\n";
        }
        std::string back_without_blank_lines;
        for (std::size_t at = 0; at < back.size();) {
            const std::size_t end = back.find('\n', at);
            const std::string line = back.substr(at, end - at);
            if (!line.empty()) back_without_blank_lines += line + "\n";
            at = end + 1;
        }
        EXPECT_EQ(back_without_blank_lines, expected);  // every line the user owned, in order, and no other
        EXPECT_FALSE(fs::exists(auth()));               // it held only the service key
        // The user's own login is in the backup beside it.
        bool auth_backup_found = false;
        for (const auto& entry : fs::directory_iterator(home() / ".codex")) {
            if (entry.path().filename().string().starts_with("auth.json.rivuzezeded-backup-")) {
                EXPECT_EQ(json_file(entry.path()), user_.auth);
                auth_backup_found = true;
            }
        }
        EXPECT_TRUE(auth_backup_found);
        write_file(auth(), user_.auth.dump());
    }
    // Nothing of the Claude agents was touched.
    EXPECT_EQ(read_file(claude_settings()).substr(0, 8), "// mine\n");
    EXPECT_EQ(json_file(local() / "Claude-3p" / "configLibrary" / "_meta.json"), user_.meta);

    const ToolRun native = run("restore_native_config", json::object());
    ASSERT_EQ(native.exit_code, 0) << native.error;
    EXPECT_EQ(native.answer, json({{"restored", false}, {"configPath", config().string()}}));
}

TEST_F(ConfigCommandsToolTest, ClaudeCodeInstallThenRestoreGivesBackEveryMember) {
    const ToolRun installed = run("install_codex_config", install_args("claude-cli", "native"));
    ASSERT_EQ(installed.exit_code, 0) << installed.error;
    EXPECT_EQ(installed.answer["configPath"], claude_settings().string());
    EXPECT_EQ(json_file(claude_settings())["env"]["ANTHROPIC_AUTH_TOKEN"], kKey);

    const ToolRun restored = run("restore_agent_config", {{"agentId", "claude-cli"}});
    ASSERT_EQ(restored.exit_code, 0) << restored.error;
    EXPECT_EQ(restored.answer["restored"], true);
    EXPECT_EQ(json_file(claude_settings()), user_.claude_settings);
    EXPECT_EQ(read_file(config()), user_.config_toml);
}

TEST_F(ConfigCommandsToolTest, ClaudeDesktopInstallThenRestoreGivesBackEveryMember) {
    const ToolRun installed = run("install_codex_config", install_args("claude-desktop", "native"));
    ASSERT_EQ(installed.exit_code, 0) << installed.error;
    const fs::path library = local() / "Claude-3p" / "configLibrary";
    EXPECT_EQ(json_file(library / "_meta.json")["appliedId"], "00000000-0000-4000-8000-000000157210");

    const ToolRun restored = run("restore_agent_config", {{"agentId", "claude-desktop"}, {"target", "wsl"}});
    ASSERT_EQ(restored.exit_code, 0) << restored.error;
    EXPECT_EQ(restored.answer["restored"], true);
    json desktop = user_.desktop_config;
    desktop["deploymentMode"] = "1p";
    json gateway = user_.gateway_config;
    gateway["deploymentMode"] = "1p";
    EXPECT_EQ(json_file(local() / "Claude" / "claude_desktop_config.json"), desktop);
    EXPECT_EQ(json_file(local() / "Claude-3p" / "claude_desktop_config.json"), gateway);
    EXPECT_EQ(json_file(library / "_meta.json"), user_.meta);
    EXPECT_FALSE(fs::exists(library / "00000000-0000-4000-8000-000000157210.json"));
    EXPECT_EQ(read_file(config()), user_.config_toml);
}

TEST_F(ConfigCommandsToolTest, RefusalsReachTheCallerAsTheirTexts) {
    const std::pair<std::pair<std::string, json>, std::string> cases[] = {
        {{"install_codex_config", install_args("codex-cli", "wsl")}, "Codex CLI 暂不支持写入 WSL 配置。\n"},
        {{"install_codex_config", install_args("gemini-cli", "native")}, "Unsupported agent: gemini-cli\n"},
        {{"restore_agent_config", {{"agentId", "Claude-CLI"}}}, "Unsupported agent: Claude-CLI\n"},
    };
    const auto before = test::tree(home());
    for (const auto& [call, text] : cases) {
        const ToolRun result = run(call.first, call.second);
        EXPECT_EQ(result.exit_code, 1) << call.second.dump();
        EXPECT_EQ(result.error, text);
    }
    EXPECT_EQ(test::tree(home()), before);
    // A config.toml that the install cannot make TOML is refused and left as it is.
    write_file(config(), "approval_policy = [1,\n");
    const ToolRun broken = run("install_codex_config", install_args("codex-desktop", "native"));
    EXPECT_EQ(broken.exit_code, 1);
    EXPECT_THAT(broken.error, ::testing::StartsWith("Generated Codex config was invalid TOML: "));
    EXPECT_EQ(read_file(config()), "approval_policy = [1,\n");
}

// The WSL branch for real: the fake wsl.exe runs the scripts in this machine's sh and python3 with a
// home folder of its own.
TEST_F(ConfigCommandsToolTest, WslInstallThenRestoreRunInsideTheDistribution) {
    velto::test::FakePrograms fake;
    for (const auto& [key, value] : fake.environment()) env_[key] = value;
    env_["PATH"] += ":/usr/bin:/bin";
    const fs::path wsl_codex = fake.wsl_home() / ".codex";
    write_file(wsl_codex / "config.toml", user_.config_toml);
    write_file(wsl_codex / "auth.json", user_.auth.dump());
    const auto windows_side = test::tree(home());

    const ToolRun installed = run("install_codex_config", install_args("codex-desktop", "wsl"));
    ASSERT_EQ(installed.exit_code, 0) << installed.error;
    EXPECT_EQ(installed.answer["configPath"], (wsl_codex / "config.toml").string());
    EXPECT_EQ(read_file(installed.answer.value("backupPath", "")), user_.config_toml);
    EXPECT_EQ(installed.answer["envPersistence"], json::array({"WSL ~/.codex/auth.json"}));
    EXPECT_THAT(read_file(wsl_codex / "config.toml"), HasSubstr("experimental_bearer_token = \"" + kKey + "\""));
    EXPECT_EQ(json_file(wsl_codex / "auth.json"), json({{"OPENAI_API_KEY", kKey}}));
    // The key went in on standard input, never on a command line.
    for (const json& call : fake.calls_of("wsl.exe")) EXPECT_EQ(call["args"].dump().find(kKey), std::string::npos);

    const ToolRun restored = run("restore_agent_config", {{"agentId", "codex-desktop"}, {"target", "wsl"}});
    ASSERT_EQ(restored.exit_code, 0) << restored.error;
    EXPECT_EQ(restored.answer, json({{"restored", true}, {"configPath", (wsl_codex / "config.toml").string()}}));
    const std::string back = read_file(wsl_codex / "config.toml");
    for (const std::string& line : velto::codex::fixtures::kept_lines(velto::codex::fixtures::kRealistic))
        EXPECT_THAT(back, HasSubstr(line + "\n"));
    EXPECT_EQ(back.find("rivuzezeded"), std::string::npos) << back;
    EXPECT_FALSE(fs::exists(wsl_codex / "auth.json"));
    EXPECT_EQ(fake.calls_of("wsl.exe").size(), 2u);
    EXPECT_EQ(test::tree(home()), windows_side);  // this machine's own files were not touched
}

}  // namespace
}  // namespace velto::agents
