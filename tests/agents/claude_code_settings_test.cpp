#include "agents/claude_code_settings.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "platform/files.hpp"
#include "support/file_io.hpp"
#include "support/fixed_environment.hpp"
#include "support/temp_folder.hpp"

namespace velto::agents {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using test::read_file;
using test::write_file;

const std::string kOrigin = "https://api.veltorouter.com";
const std::string kKey = "sk-velto-0123456789abcdef";

// A settings file as people keep it: hooks, permissions, a status line, a key of their own and a
// model they chose, with comments and trailing commas.
const std::string kUserSettings = R"json({
  // Claude Code user settings
  "$schema": "https://json.schemastore.org/claude-code-settings.json",
  "permissions": {
    "allow": ["Bash(npm run lint)", "Read(~/.zshrc)"],
    "deny": ["Read(./.env)",],
    defaultMode: 'acceptEdits',
  },
  "hooks": {
    "PostToolUse": [
      {"matcher": "Edit|Write", "hooks": [{"type": "command", "command": "prettier --write \"$FILE\"", "timeout": 30}]},
    ],
  },
  "statusLine": {"type": "command", "command": "~/.claude/statusline.sh", "padding": 0},
  "env": {
    "ANTHROPIC_API_KEY": "sk-ant-user-own-key",
    "ANTHROPIC_MODEL": "claude-opus-4-1",
    "BASH_DEFAULT_TIMEOUT_MS": "120000",
    "DISABLE_TELEMETRY": 1,
  },
  "model": "opus",
  "includeCoAuthoredBy": false,
  "cleanupPeriodDays": 30.5,
}
)json";

// The same content in strict JSON, without what an install or a restore owns.
json user_content() {
    return json::parse(R"json({
      "$schema": "https://json.schemastore.org/claude-code-settings.json",
      "permissions": {"allow": ["Bash(npm run lint)", "Read(~/.zshrc)"], "deny": ["Read(./.env)"],
                      "defaultMode": "acceptEdits"},
      "hooks": {"PostToolUse": [{"matcher": "Edit|Write",
                 "hooks": [{"type": "command", "command": "prettier --write \"$FILE\"", "timeout": 30}]}]},
      "statusLine": {"type": "command", "command": "~/.claude/statusline.sh", "padding": 0},
      "env": {"ANTHROPIC_API_KEY": "sk-ant-user-own-key", "BASH_DEFAULT_TIMEOUT_MS": "120000",
              "DISABLE_TELEMETRY": 1},
      "model": "opus",
      "includeCoAuthoredBy": false,
      "cleanupPeriodDays": 30.5
    })json");
}

class ClaudeCodeSettings : public ::testing::Test {
protected:
    static json read_strict(const fs::path& p) { return json::parse(read_file(p)); }
    std::set<std::string> names_in_claude_folder() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(settings_.parent_path())) out.insert(e.path().filename().string());
        return out;
    }

    InstallConfigResult install(const std::string& origin = kOrigin, const std::string& model = "claude-sonnet-4-5") {
        return install_claude_code_settings(origin, kKey, model, env_, clock_);
    }

    test::TempFolder home_;
    const test::FixedEnvironment env_{{{"HOME", home_.path().string()}}};
    const test::FixedClock clock_{1765800000};
    const fs::path settings_ = home_ / ".claude" / "settings.json";
};

TEST_F(ClaudeCodeSettings, PathIsBelowTheHomeFolder) { EXPECT_EQ(claude_settings_path(env_), settings_); }

TEST_F(ClaudeCodeSettings, InstallAndRestoreKeepEverythingTheyDoNotOwn) {
    write_file(settings_, kUserSettings);

    const InstallConfigResult installed = install();
    const std::string backup = settings_.string() + ".rivuzezeded-backup-1765800000";
    EXPECT_EQ(installed.configPath, settings_.string());
    EXPECT_EQ(installed.backupPath, backup);
    EXPECT_EQ(installed.apiBaseUrl, "https://api.veltorouter.com/v1");
    EXPECT_EQ(installed.envPersistence, std::vector<std::string>{"~/.claude/settings.json env"});
    // The backup keeps the user's file byte for byte, comments included.
    EXPECT_EQ(read_file(backup), kUserSettings);

    json expected = user_content();
    expected["env"]["ANTHROPIC_BASE_URL"] = kOrigin;
    expected["env"]["ANTHROPIC_AUTH_TOKEN"] = kKey;
    expected["env"]["ANTHROPIC_MODEL"] = "claude-sonnet-4-5";  // the user's choice is overwritten
    expected["env"]["ANTHROPIC_DEFAULT_SONNET_MODEL"] = "claude-sonnet-4-5";
    EXPECT_EQ(read_strict(settings_), expected);
    EXPECT_EQ(read_file(settings_), pretty_json_text(expected));  // strict, sorted, two-space, final newline
    EXPECT_TRUE(is_claude_code_configured(settings_));

    const RestoreResult restored = restore_claude_code_settings(env_);
    EXPECT_TRUE(restored.restored);
    EXPECT_EQ(restored.configPath, settings_.string());
    EXPECT_FALSE(restored.backupPath);
    // The user's own key, variables, hooks and `model` are all there; the model they had set is gone
    // with the routing members (the backup has it).
    EXPECT_EQ(read_strict(settings_), user_content());
    EXPECT_FALSE(is_claude_code_configured(settings_));
    EXPECT_EQ(read_file(backup), kUserSettings);

    // Nothing left to take out: nothing is written.
    const auto before = fs::last_write_time(settings_);
    EXPECT_FALSE(restore_claude_code_settings(env_).restored);
    EXPECT_EQ(fs::last_write_time(settings_), before);
}

TEST_F(ClaudeCodeSettings, FirstInstallCreatesTheFolderAndAnOwnerOnlyFile) {
    const InstallConfigResult installed = install("https://veltorouter-dev.example.test//", "m");
    EXPECT_FALSE(installed.backupPath);
    // Trailing slashes go from the base address only; the variable holds the origin as passed.
    EXPECT_EQ(installed.apiBaseUrl, "https://veltorouter-dev.example.test/v1");
    EXPECT_EQ(read_strict(settings_), json({{"env",
                                             {{"ANTHROPIC_AUTH_TOKEN", kKey},
                                              {"ANTHROPIC_BASE_URL", "https://veltorouter-dev.example.test//"},
                                              {"ANTHROPIC_DEFAULT_SONNET_MODEL", "m"},
                                              {"ANTHROPIC_MODEL", "m"}}}}));
    const fs::perms others = fs::perms::group_all | fs::perms::others_all;
    EXPECT_EQ(fs::status(settings_).permissions() & others, fs::perms::none);
    EXPECT_EQ(names_in_claude_folder(), std::set<std::string>{"settings.json"});

    // The second install backs up our own first version and reports that backup from then on.
    const InstallConfigResult second = install();
    ASSERT_TRUE(second.backupPath);
    EXPECT_THAT(read_file(*second.backupPath), HasSubstr("veltorouter-dev.example.test//"));
    EXPECT_EQ(install().backupPath, second.backupPath);
    EXPECT_EQ(names_in_claude_folder().size(), 2u);
}

TEST_F(ClaudeCodeSettings, NonObjectRootOrEnvIsReplacedOnInstallAndLeftAloneOnRestore) {
    const std::string array = "[\"not\", \"settings\"]\n";
    write_file(settings_, array);
    const auto before = fs::last_write_time(settings_);
    const RestoreResult restored = restore_claude_code_settings(env_);
    EXPECT_FALSE(restored.restored);
    EXPECT_EQ(read_file(settings_), array);
    EXPECT_EQ(fs::last_write_time(settings_), before);

    const InstallConfigResult installed = install();
    ASSERT_TRUE(installed.backupPath);
    EXPECT_EQ(read_file(*installed.backupPath), array);
    const json root = read_strict(settings_);
    EXPECT_EQ(root.size(), 1u);
    EXPECT_EQ(root["env"].size(), 4u);

    write_file(settings_, R"({"env": "FOO=1", "theme": "dark"})");
    install();
    EXPECT_EQ(read_strict(settings_)["theme"], "dark");
    EXPECT_EQ(read_strict(settings_)["env"]["ANTHROPIC_AUTH_TOKEN"], kKey);
}

TEST_F(ClaudeCodeSettings, UnparsableFileIsRefusedWithNothingWrittenAndNoBackup) {
    const std::string broken = "{\n  \"env\": {\"ANTHROPIC_API_KEY\": \"sk-ant-x\",\n  \"hooks\": [\n";
    write_file(settings_, broken);

    try {
        install();
        FAIL() << "install accepted a broken file";
    } catch (const Error& e) {
        EXPECT_THAT(e.what(), StartsWith("Could not parse JSON config " + settings_.string() + ": "));
        EXPECT_THAT(e.what(), ::testing::Not(HasSubstr("sk-ant-x")));
    }
    EXPECT_THROW(restore_claude_code_settings(env_), Error);
    EXPECT_EQ(read_file(settings_), broken);
    EXPECT_EQ(names_in_claude_folder(), std::set<std::string>{"settings.json"});
    EXPECT_FALSE(is_claude_code_configured(settings_));
}

TEST_F(ClaudeCodeSettings, NumbersKeepTheirValueOrTheFileIsRefused) {
    // Written back in another form but with the same value: accepted.
    write_file(settings_, "{\"a\": 1.50, \"b\": 1E5, \"c\": -0, \"d\": 0x10, \"e\": 18446744073709551615,"
                          " \"f\": -9223372036854775808, \"g\": 0.1}\n");
    install();
    for (const char* line : {"\"a\": 1.5,", "\"b\": 1e5,", "\"c\": 0,", "\"d\": 16,", "\"e\": 18446744073709551615,",
                             "\"f\": -9223372036854775808,", "\"g\": 0.1\n"})
        EXPECT_THAT(read_file(settings_), HasSubstr(line));

    // Beyond a double's range or precision, or no JSON number at all: refused, nothing written, no
    // backup, by install and by restore alike.
    struct Case {
        std::string text;
        std::string at;
    };
    const Case cases[] = {
        {"{\"big\": 1e400}\n", "line 1, column 9"},
        {"{\"n\": -1e400}\n", "line 1, column 7"},
        {"{\"tiny\": 1e-400}\n", "line 1, column 10"},
        {"{\n  \"id\": 18446744073709551617\n}\n", "line 2, column 9"},
        {"{\"id\": -9223372036854775809}\n", "line 1, column 8"},
        {"{\"pi\": 3.14159265358979323846264338}\n", "line 1, column 8"},
        {"{\"x\": 0x1FFFFFFFFFFFFFFFF}\n", "line 1, column 7"},
        {"{\"x\": Infinity, \"y\": NaN}\n", "line 1, column 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string with_routing = c.text.substr(0, c.text.rfind('}')) +
                                         ", \"env\": {\"ANTHROPIC_AUTH_TOKEN\": \"" + kKey + "\"}}\n";
        for (const bool routed : {false, true}) {
            const std::string& text = routed ? with_routing : c.text;
            test::TempFolder fresh;
            const test::FixedEnvironment env{{{"HOME", fresh.path().string()}}};
            const fs::path settings = fresh / ".claude" / "settings.json";
            write_file(settings, text);
            const std::string refusal = "Could not rewrite JSON config " + settings.string() + ": the number at " + c.at +
                                        " cannot be written back unchanged";
            std::string failures;
            for (const auto& run : std::initializer_list<std::function<void()>>{
                     [&] { install_claude_code_settings(kOrigin, kKey, "m", env, clock_); },
                     [&] { restore_claude_code_settings(env); }}) {
                try {
                    run();
                    failures += "(no failure)|";
                } catch (const Error& e) {
                    failures += std::string(e.what()) + "|";
                }
            }
            // A restore with nothing to take out writes nothing, so it has nothing to refuse.
            EXPECT_EQ(failures, refusal + "|" + (routed ? refusal : "(no failure)") + "|");
            EXPECT_EQ(read_file(settings), text);
            EXPECT_EQ(std::distance(fs::directory_iterator(settings.parent_path()), fs::directory_iterator()), 1);
        }
    }
}

TEST_F(ClaudeCodeSettings, RestoreWritesOnlyWhenARoutingMemberWasThere) {
    struct Case {
        const char* name;
        std::string file;
        bool restored;
        json after;  // null: the file must be untouched
    };
    const Case cases[] = {
        {"empty env and no old members", "// mine\n{\"env\": {}, \"model\": \"sonnet\"}\n", false, nullptr},
        {"only the user's key", R"({"env": {"ANTHROPIC_API_KEY": "k"}})", false, nullptr},
        {"base address and token only", R"({"env": {"ANTHROPIC_BASE_URL": "x", "ANTHROPIC_AUTH_TOKEN": "y"}})", true,
         json::object()},
        {"every routing member",
         R"({"env": {"ANTHROPIC_BASE_URL": "", "ANTHROPIC_AUTH_TOKEN": "", "ANTHROPIC_MODEL": "",
              "ANTHROPIC_REASONING_MODEL": "", "ANTHROPIC_DEFAULT_HAIKU_MODEL": "",
              "ANTHROPIC_DEFAULT_HAIKU_MODEL_NAME": "", "ANTHROPIC_DEFAULT_OPUS_MODEL": "",
              "ANTHROPIC_DEFAULT_OPUS_MODEL_NAME": "", "ANTHROPIC_DEFAULT_SONNET_MODEL": "",
              "ANTHROPIC_DEFAULT_SONNET_MODEL_NAME": "", "HTTPS_PROXY": "p"}})",
         true, json({{"env", {{"HTTPS_PROXY", "p"}}}})},
        {"old top-level members; model stays",
         R"({"apiBaseUrl": "a", "primaryModel": "b", "smallFastModel": "c", "model": "d", "env": {}})", true,
         json({{"model", "d"}})},
        {"env that is not an object", R"({"env": ["ANTHROPIC_BASE_URL"], "primaryModel": "b"})", true,
         json({{"env", json::array({"ANTHROPIC_BASE_URL"})}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(settings_, c.file);
        EXPECT_EQ(restore_claude_code_settings(env_).restored, c.restored);
        if (c.after.is_null()) EXPECT_EQ(read_file(settings_), c.file);
        else EXPECT_EQ(read_strict(settings_), c.after);
    }
}

TEST_F(ClaudeCodeSettings, RestoreWithoutAFileCreatesNothing) {
    const RestoreResult restored = restore_claude_code_settings(env_);
    EXPECT_FALSE(restored.restored);
    EXPECT_EQ(restored.configPath, settings_.string());
    EXPECT_FALSE(fs::exists(home_ / ".claude"));
}

TEST_F(ClaudeCodeSettings, ConfiguredNeedsATokenAndARoutingHost) {
    const std::map<std::string, std::pair<std::string, bool>> cases = {
        {"our install", {R"({"env": {"ANTHROPIC_BASE_URL": "https://api.veltorouter.com", "ANTHROPIC_AUTH_TOKEN": "t"}})", true}},
        {"JSON5 file", {"{env: {ANTHROPIC_BASE_URL: 'https://api.veltorouter.com/', ANTHROPIC_AUTH_TOKEN: 't',},}", true}},
        {"user key only", {R"({"env": {"ANTHROPIC_BASE_URL": "http://veltorouter-dev.example.test:8080/x", "ANTHROPIC_API_KEY": "k"}})", true}},
        {"empty token beats a good key", {R"({"env": {"ANTHROPIC_BASE_URL": "https://api.veltorouter.com", "ANTHROPIC_AUTH_TOKEN": "", "ANTHROPIC_API_KEY": "k"}})", false}},
        {"blank token", {R"({"env": {"ANTHROPIC_BASE_URL": "https://api.veltorouter.com", "ANTHROPIC_AUTH_TOKEN": " \u3000"}})", false}},
        {"token not a string", {R"({"env": {"ANTHROPIC_BASE_URL": "https://api.veltorouter.com", "ANTHROPIC_AUTH_TOKEN": 1}})", false}},
        {"site host, not the API host", {R"({"env": {"ANTHROPIC_BASE_URL": "https://www.veltorouter.com", "ANTHROPIC_AUTH_TOKEN": "t"}})", false}},
        {"no base address", {R"({"env": {"ANTHROPIC_AUTH_TOKEN": "t"}})", false}},
        {"env not an object", {R"({"env": "x"})", false}},
        {"array root", {"[]", false}},
        {"broken", {"{env:", false}},
    };
    for (const auto& [name, c] : cases) {
        SCOPED_TRACE(name);
        write_file(settings_, c.first);
        EXPECT_EQ(is_claude_code_configured(settings_), c.second);
    }
    fs::remove(settings_);
    EXPECT_FALSE(is_claude_code_configured(settings_));
}

}  // namespace
}  // namespace velto::agents
