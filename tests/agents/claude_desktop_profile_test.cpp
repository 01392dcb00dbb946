#include "agents/claude_desktop_profile.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "support/file_io.hpp"
#include "support/fixed_environment.hpp"
#include "support/temp_folder.hpp"

namespace velto::agents {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::StartsWith;

using test::read_file;
using test::write_file;

const std::string kOrigin = "https://api.veltorouter.com";
const std::string kKey = "sk-velto-0123456789abcdef";
const std::string kId = "00000000-0000-4000-8000-000000157210";
const std::string kSuffix = ".rivuzezeded-backup-1765800000";

// The app's own config as a user with MCP servers and a few preferences has it, with a comment.
const std::string kDesktopConfig = R"json({
  // edited by hand
  "mcpServers": {
    "filesystem": {"command": "npx", "args": ["-y", "@modelcontextprotocol/server-filesystem", "C:\\Users\\ana\\Desktop"]},
    "github": {"command": "docker", "args": ["run", "-i", "--rm", "ghcr.io/github/github-mcp-server"],
               "env": {"GITHUB_PERSONAL_ACCESS_TOKEN": "ghp_user"}},
  },
  "globalShortcut": "Ctrl+Space",
  "deploymentMode": "1p",
}
)json";

json desktop_config_content() {
    json value = json::parse(R"json({
      "mcpServers": {
        "filesystem": {"command": "npx", "args": ["-y", "@modelcontextprotocol/server-filesystem", "C:\\Users\\ana\\Desktop"]},
        "github": {"command": "docker", "args": ["run", "-i", "--rm", "ghcr.io/github/github-mcp-server"],
                   "env": {"GITHUB_PERSONAL_ACCESS_TOKEN": "ghp_user"}}
      },
      "globalShortcut": "Ctrl+Space"
    })json");
    return value;
}

class ClaudeDesktop : public ::testing::Test {
protected:
    static json read_strict(const fs::path& p) { return json::parse(read_file(p)); }
    // Every file below the local application-data folder, relative to it.
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        if (!fs::exists(local_)) return out;
        for (const auto& e : fs::recursive_directory_iterator(local_)) {
            if (e.is_regular_file()) out.push_back(fs::relative(e.path(), local_).generic_string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    InstallConfigResult install(const std::string& model = "claude-sonnet-4-5") {
        return install_claude_desktop_profile(kOrigin, kKey, model, env_, clock_);
    }

    test::TempFolder folder_;
    const fs::path local_ = folder_ / "Local";
    test::FixedEnvironment env_{{{"HOME", (folder_ / "home").string()}, {"LOCALAPPDATA", local_.string()}}};
    const test::FixedClock clock_{1765800000};
    const ClaudeDesktopPaths paths_{local_ / "Claude" / "claude_desktop_config.json",
                                    local_ / "Claude-3p" / "claude_desktop_config.json",
                                    local_ / "Claude-3p" / "configLibrary" / (kId + ".json"),
                                    local_ / "Claude-3p" / "configLibrary" / "_meta.json"};
};

TEST_F(ClaudeDesktop, PathsAreBelowLocalAppDataOrTheHomeFolder) {
    const ClaudeDesktopPaths set = claude_desktop_paths(env_);
    EXPECT_EQ(set.desktopConfig, paths_.desktopConfig);
    EXPECT_EQ(set.gatewayDesktopConfig, paths_.gatewayDesktopConfig);
    EXPECT_EQ(set.gatewayProfile, paths_.gatewayProfile);
    EXPECT_EQ(set.libraryMeta, paths_.libraryMeta);

    env_.unset("LOCALAPPDATA");
    const fs::path base = folder_ / "home" / "AppData" / "Local";
    const ClaudeDesktopPaths unset = claude_desktop_paths(env_);
    EXPECT_EQ(unset.desktopConfig, base / "Claude" / "claude_desktop_config.json");
    EXPECT_EQ(unset.libraryMeta, base / "Claude-3p" / "configLibrary" / "_meta.json");
}

TEST_F(ClaudeDesktop, ModelListPutsTheRequestedModelFirstAndNamesEachOnce) {
    EXPECT_THAT(claude_gateway_model_names("claude-opus-4-7"),
                ElementsAre("claude-opus-4-7", "claude-haiku-4-5", "claude-opus-4-8", "claude-opus-4-6"));
    EXPECT_THAT(claude_gateway_model_names(" \t "),
                ElementsAre("claude-haiku-4-5", "claude-opus-4-8", "claude-opus-4-7", "claude-opus-4-6"));
    EXPECT_THAT(claude_gateway_model_names(" glm-4.6\n"),
                ElementsAre("glm-4.6", "claude-haiku-4-5", "claude-opus-4-8", "claude-opus-4-7", "claude-opus-4-6"));
    // Exact comparison: another letter case is another model.
    EXPECT_EQ(claude_gateway_model_names("Claude-Opus-4-7").size(), 5u);
}

TEST_F(ClaudeDesktop, FirstInstallBacksUpTheAppConfigAndCreatesTheRest) {
    write_file(paths_.desktopConfig, kDesktopConfig);

    const InstallConfigResult installed = install("claude-opus-4-7");
    EXPECT_EQ(installed.configPath, paths_.gatewayProfile.string());
    EXPECT_EQ(installed.backupPath, paths_.desktopConfig.string() + kSuffix);
    EXPECT_EQ(installed.apiBaseUrl, "https://api.veltorouter.com/v1");
    EXPECT_EQ(installed.envPersistence, std::vector<std::string>{"Claude Desktop 3P gateway profile"});
    EXPECT_THAT(files(), ElementsAre("Claude-3p/claude_desktop_config.json", "Claude-3p/configLibrary/" + kId + ".json",
                                     "Claude-3p/configLibrary/_meta.json", "Claude/claude_desktop_config.json",
                                     "Claude/claude_desktop_config.json" + kSuffix));
    EXPECT_EQ(read_file(*installed.backupPath), kDesktopConfig);

    json app = desktop_config_content();
    app["deploymentMode"] = "3p";
    EXPECT_EQ(read_strict(paths_.desktopConfig), app);  // MCP servers and preferences survive
    EXPECT_EQ(read_strict(paths_.gatewayDesktopConfig), json({{"deploymentMode", "3p"}}));

    const json profile = json::parse(R"({
        "coworkEgressAllowedHosts": ["*"],
        "disableDeploymentModeChooser": true,
        "inferenceGatewayApiKey": "sk-velto-0123456789abcdef",
        "inferenceGatewayAuthScheme": "bearer",
        "inferenceGatewayBaseUrl": "https://api.veltorouter.com",
        "inferenceModels": [
          {"name": "claude-opus-4-7", "supports1m": true}, {"name": "claude-haiku-4-5", "supports1m": true},
          {"name": "claude-opus-4-8", "supports1m": true}, {"name": "claude-opus-4-6", "supports1m": true}],
        "inferenceProvider": "gateway"})");
    EXPECT_EQ(read_strict(paths_.gatewayProfile), profile);
    EXPECT_THAT(read_file(paths_.gatewayProfile), StartsWith("{\n  \"coworkEgressAllowedHosts\": [\n    \"*\"\n  ],\n"));
    // The profile holds the key: owner only.
    const fs::perms others = fs::perms::group_all | fs::perms::others_all;
    EXPECT_EQ(fs::status(paths_.gatewayProfile).permissions() & others, fs::perms::none);
    EXPECT_EQ(read_strict(paths_.libraryMeta),
              json({{"appliedId", kId}, {"entries", json::array({{{"id", kId}, {"name", "Velto API"}}})}}));
    EXPECT_TRUE(is_claude_desktop_configured(env_));
    EXPECT_TRUE(any_claude_desktop_file_present(paths_));
}

TEST_F(ClaudeDesktop, LaterInstallsKeepTheFirstBackupAndMoveOurEntryToTheEnd) {
    install();
    // Another tool added its own profile meanwhile and applied it; the index also holds an older copy
    // of our entry and things we do not understand.
    write_file(paths_.libraryMeta, R"json({
      "appliedId": "11111111-2222-4333-8444-555555555555",
      "entries": [
        {"id": "00000000-0000-4000-8000-000000157210", "name": "old"},
        {"id": "11111111-2222-4333-8444-555555555555", "name": "Corp gateway", "source": "mdm"},
        "stray text",
        {"id": 42},
        {"id": "00000000-0000-4000-8000-000000157210"},
      ],
      "version": 3,
    })json");

    const InstallConfigResult second = install("m2");
    // Nothing of the user's existed before the first install: our own first files are backed up now,
    // and the first of those (in path order) is reported.
    EXPECT_EQ(second.backupPath, paths_.desktopConfig.string() + kSuffix);
    EXPECT_EQ(read_strict(paths_.desktopConfig.string() + kSuffix), json({{"deploymentMode", "3p"}}));
    EXPECT_TRUE(fs::exists(paths_.gatewayProfile.string() + kSuffix));
    EXPECT_EQ(read_strict(paths_.gatewayProfile)["inferenceModels"][0]["name"], "m2");

    EXPECT_EQ(read_strict(paths_.libraryMeta), json::parse(R"json({
      "appliedId": "00000000-0000-4000-8000-000000157210",
      "entries": [
        {"id": "11111111-2222-4333-8444-555555555555", "name": "Corp gateway", "source": "mdm"},
        "stray text",
        {"id": 42},
        {"id": "00000000-0000-4000-8000-000000157210", "name": "Velto API"}
      ],
      "version": 3
    })json"));

    const auto count = files().size();
    EXPECT_EQ(install().backupPath, second.backupPath);
    EXPECT_EQ(files().size(), count);
}

TEST_F(ClaudeDesktop, IndexWhoseEntriesIsNotAnArrayGetsOne) {
    for (const std::string meta : {R"({"entries": {"a": 1}, "appliedId": 7})", "[1, 2]", "\"text\""}) {
        SCOPED_TRACE(meta);
        write_file(paths_.libraryMeta, meta);
        update_claude_desktop_meta(paths_.libraryMeta, kId);
        const json root = read_strict(paths_.libraryMeta);
        EXPECT_EQ(root["entries"], json::array({{{"id", kId}, {"name", "Velto API"}}}));
        EXPECT_EQ(root["appliedId"], kId);
    }
}

TEST_F(ClaudeDesktop, RestoreHandsTheAppliedProfileOnOnlyWhenItWasOurs) {
    struct Case {
        const char* name;
        std::string meta;
        json applied;  // null: no appliedId afterwards
    };
    const Case cases[] = {
        {"another profile applied",
         R"({"appliedId": "other", "entries": [{"id": "first"}, {"id": "00000000-0000-4000-8000-000000157210"}]})",
         "other"},
        {"ours applied, another listed first",
         R"({"appliedId": "00000000-0000-4000-8000-000000157210",
             "entries": ["x", {"id": 1}, {"id": "first"}, {"id": "00000000-0000-4000-8000-000000157210"}, {"id": "second"}]})",
         "first"},
        {"ours applied, nothing else", R"({"appliedId": "00000000-0000-4000-8000-000000157210",
             "entries": [{"id": "00000000-0000-4000-8000-000000157210", "name": "Velto API"}]})",
         nullptr},
        {"applied id not a text", R"({"appliedId": 5, "entries": []})", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(paths_.libraryMeta, c.meta);
        EXPECT_TRUE(restore_claude_desktop(env_).restored);
        const json root = read_strict(paths_.libraryMeta);
        if (c.applied.is_null()) EXPECT_FALSE(root.contains("appliedId"));
        else EXPECT_EQ(root["appliedId"], c.applied);
        for (const json& entry : root["entries"]) EXPECT_FALSE(entry.is_object() && entry.value("id", json()) == kId);
    }
}

TEST_F(ClaudeDesktop, RestoreUndoesTheInstallAndKeepsTheUsersContent) {
    write_file(paths_.desktopConfig, kDesktopConfig);
    write_file(paths_.gatewayDesktopConfig, R"json({
      "deploymentMode": "3p",
      "enterpriseConfig": {"inferenceProvider": "gateway", "inferenceGatewayBaseUrl": "https://old",
                           "inferenceGatewayApiKey": "k", "inferenceGatewayAuthScheme": "bearer",
                           "disableDeploymentModeChooser": true, "autoUpdate": false},
      "mcpServers": {"memory": {"command": "npx", "args": ["-y", "@modelcontextprotocol/server-memory"]}},
    })json");
    install();

    const RestoreResult restored = restore_claude_desktop(env_);
    EXPECT_TRUE(restored.restored);
    EXPECT_EQ(restored.configPath, paths_.gatewayProfile.string());
    EXPECT_FALSE(restored.backupPath);

    json app = desktop_config_content();
    app["deploymentMode"] = "1p";
    EXPECT_EQ(read_strict(paths_.desktopConfig), app);
    EXPECT_EQ(read_strict(paths_.gatewayDesktopConfig), json::parse(R"json({
      "deploymentMode": "1p",
      "enterpriseConfig": {"autoUpdate": false},
      "mcpServers": {"memory": {"command": "npx", "args": ["-y", "@modelcontextprotocol/server-memory"]}}
    })json"));
    EXPECT_FALSE(fs::exists(paths_.gatewayProfile));
    EXPECT_EQ(read_strict(paths_.libraryMeta), json({{"entries", json::array()}}));
    EXPECT_FALSE(is_claude_desktop_configured(env_));
    // Backups stay for the user.
    EXPECT_EQ(read_file(paths_.desktopConfig.string() + kSuffix), kDesktopConfig);

    // With only the gateway members, enterpriseConfig goes altogether.
    write_file(paths_.gatewayDesktopConfig, R"({"enterpriseConfig": {"inferenceProvider": "gateway",
        "inferenceGatewayBaseUrl": "u", "inferenceGatewayApiKey": "k", "inferenceGatewayAuthScheme": "bearer",
        "disableDeploymentModeChooser": true}})");
    restore_claude_desktop(env_);
    EXPECT_EQ(read_strict(paths_.gatewayDesktopConfig), json({{"deploymentMode", "1p"}}));
}

TEST_F(ClaudeDesktop, RestoreOnAMachineWithoutTheAppCreatesNothing) {
    const RestoreResult restored = restore_claude_desktop(env_);
    EXPECT_FALSE(restored.restored);
    EXPECT_TRUE(files().empty());
    EXPECT_FALSE(any_claude_desktop_file_present(paths_));

    // Only the app's own config: that one is switched back, nothing else appears.
    write_file(paths_.desktopConfig, kDesktopConfig);
    EXPECT_TRUE(restore_claude_desktop(env_).restored);
    EXPECT_THAT(files(), ElementsAre("Claude/claude_desktop_config.json"));
    EXPECT_EQ(read_strict(paths_.desktopConfig)["deploymentMode"], "1p");
}

TEST_F(ClaudeDesktop, UnparsableFileIsRefusedAndNeverOverwritten) {
    const std::string broken = R"({"mcpServers": {"x": )";
    // The app's own config broken: the four backups come first (only this file exists, so only it gets
    // one), then the first read refuses it before anything is written.
    write_file(paths_.desktopConfig, broken);
    try {
        install();
        FAIL() << "install accepted a broken file";
    } catch (const Error& e) {
        EXPECT_THAT(e.what(), StartsWith("Could not parse JSON config " + paths_.desktopConfig.string() + ": "));
    }
    EXPECT_EQ(read_file(paths_.desktopConfig), broken);
    EXPECT_THAT(files(), ElementsAre("Claude/claude_desktop_config.json", "Claude/claude_desktop_config.json" + kSuffix));
    EXPECT_THROW(restore_claude_desktop(env_), Error);
    EXPECT_EQ(read_file(paths_.desktopConfig), broken);
    EXPECT_THAT(files(), ElementsAre("Claude/claude_desktop_config.json", "Claude/claude_desktop_config.json" + kSuffix));

    // A broken index: the steps before it stand (the writes are not transactional), the index itself
    // is left as it was.
    write_file(paths_.desktopConfig, "{}");
    write_file(paths_.libraryMeta, broken);
    EXPECT_THROW(install(), Error);
    EXPECT_EQ(read_file(paths_.libraryMeta), broken);
    EXPECT_EQ(read_strict(paths_.desktopConfig)["deploymentMode"], "3p");
    EXPECT_THROW(restore_claude_desktop(env_), Error);
    EXPECT_EQ(read_file(paths_.libraryMeta), broken);
}

TEST_F(ClaudeDesktop, ConfiguredWhenTheIndexListsUsOrTheProfilePointsAtTheService) {
    struct Case {
        const char* name;
        const char* meta;     // null: no file
        const char* profile;  // null: no file
        bool configured;
    };
    const Case cases[] = {
        {"index lists us, no profile", R"({"entries": [{"id": "00000000-0000-4000-8000-000000157210"}]})", nullptr, true},
        {"index in JSON5", "{entries: [{id: '00000000-0000-4000-8000-000000157210'},],}", nullptr, true},
        {"profile on the API host", nullptr,
         R"({"inferenceProvider": "gateway", "inferenceGatewayBaseUrl": "https://api.veltorouter.com"})", true},
        {"broken index, good profile", "{", R"({"inferenceProvider": "gateway",
             "inferenceGatewayBaseUrl": "http://veltorouter-dev.example.test:8080/x"})", true},
        {"profile on the site host", nullptr,
         R"({"inferenceProvider": "gateway", "inferenceGatewayBaseUrl": "https://veltorouter.com"})", false},
        {"other provider", nullptr,
         R"({"inferenceProvider": "bedrock", "inferenceGatewayBaseUrl": "https://api.veltorouter.com"})", false},
        {"index lists others only", R"({"entries": [{"id": "other"}], "appliedId": "00000000-0000-4000-8000-000000157210"})",
         nullptr, false},
        {"broken profile", nullptr, "{", false},
        {"nothing", nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(paths_.libraryMeta);
        fs::remove(paths_.gatewayProfile);
        if (c.meta) write_file(paths_.libraryMeta, c.meta);
        if (c.profile) write_file(paths_.gatewayProfile, c.profile);
        EXPECT_EQ(is_claude_desktop_configured(env_), c.configured);
    }
}

TEST_F(ClaudeDesktop, SetDeploymentModeReplacesANonObjectRootAndCreatesTheFile) {
    set_deployment_mode(paths_.gatewayDesktopConfig, "3p");
    EXPECT_EQ(read_strict(paths_.gatewayDesktopConfig), json({{"deploymentMode", "3p"}}));
    write_file(paths_.desktopConfig, "[1]");
    set_deployment_mode(paths_.desktopConfig, "1p");
    EXPECT_EQ(read_strict(paths_.desktopConfig), json({{"deploymentMode", "1p"}}));
}

}  // namespace
}  // namespace velto::agents
