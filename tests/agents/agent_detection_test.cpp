// Detection over realistic agent files in a temporary home, with the fake where.exe searching a PATH
// of our choosing and the fake wsl.exe running this machine's sh.
#include <chrono>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agents/agent_detection.hpp"
#include "agents/codex_config_text.hpp"
#include "base/error.hpp"
#include "bridge/result_writer.hpp"
#include "support/fake_programs.hpp"
#include "support/file_io.hpp"
#include "support/fixed_environment.hpp"
#include "support/in_memory_runner.hpp"

namespace velto::agents {
namespace {
namespace fs = std::filesystem;
using test::FakePrograms;
using test::FixedEnvironment;
using test::TempFolder;
using Texts = std::vector<std::string>;

// What the Codex writer leaves in config.toml.
constexpr const char* kRoutedCodexConfig = R"(# >>> veltorouter-codex
model_provider = "rivuzezeded"
model = "gpt-5.5"

[model_providers.rivuzezeded]
name = "VeltoRouter"
base_url = "https://api.veltorouter.com/v1"
wire_api = "responses"
requires_openai_auth = true
# <<< veltorouter-codex

[projects."/home/u/work"]
trust_level = "trusted"
)";

// A Codex config with no routing block, no provider line and no provider section, so it shows that
// config files exist without a route. It also serves as the starting text that the Codex writer
// wraps.
constexpr const char* kPlainCodexConfig = R"(model = "o3"
approval_policy = "on-request"

[mcp_servers.docs]
command = "npx"
args = ["-y", "docs-server"]
)";

// The fixed profile id. The claude-desktop config path always ends in this id plus ".json", and
// the desktop index names it as its appliedId.
constexpr const char* kProfileId = "00000000-0000-4000-8000-000000157210";

// Wraps the given env members in a settings object that also carries unrelated model and
// permissions keys, so the cases show that detection reads only the env object. The members are
// spliced in unescaped, so callers pass already-quoted JSON text.
std::string claude_settings(const std::string& env_members) {
    return "{\n  \"model\": \"opus\",\n  \"permissions\": {\"allow\": [\"Bash(npm test)\"]},\n  \"env\": {" + env_members + "}\n}\n";
}

// Home and tools are separate temporary folders. HOME points at home, and PATH is the fake
// programs' PATH with tools added, so a program counts as installed exactly when on_path has put a
// .cmd for it in tools.
class DetectionTest : public ::testing::Test {
protected:
    void write(const fs::path& relative, const std::string& text) { test::write_file(home / relative, text); }
    void on_path(const std::string& program) { FakePrograms::make_executable(tools / (program + ".cmd")); }
    // A fresh set of probes is built for each detection, over the shared runner and the fixture's
    // environment.
    DetectionProbes probes() { return {*runner, env, 2000, 2000}; }

    FakePrograms fake;
    TempFolder home, tools;
    // Only HOME and PATH are set. With LOCALAPPDATA unset, the claude-desktop files are looked for
    // under home/AppData/Local, as the cases below lay them out.
    FixedEnvironment env{{{"HOME", home.path().string()}, {"PATH", fake.environment(tools.path().string()).at("PATH")}}};
    // Every program the detection runs goes through the fake, which logs each call, so tests can
    // count where.exe and wsl.exe runs.
    std::unique_ptr<platform::ProcessRunner> runner = std::make_unique<test::InMemoryRunner>(fake, fake.environment(tools.path().string()));
};

// Each case builds one home and one PATH from scratch, then compares every field of the detection
// result with the expected values, including the order of the evidence texts.
TEST_F(DetectionTest, EachAgentOverRealisticFiles) {
    const fs::path codex_config = ".codex/config.toml";
    const fs::path settings = ".claude/settings.json";
    const fs::path local = fs::path("AppData") / "Local";
    const fs::path desktop_config = local / "Claude" / "claude_desktop_config.json";
    const fs::path library = local / "Claude-3p" / "configLibrary";
    const fs::path profile = library / (std::string(kProfileId) + ".json");
    const std::string good_env = R"("ANTHROPIC_BASE_URL": "https://api.veltorouter.com", "ANTHROPIC_AUTH_TOKEN": "sk-velto-1234567890")";

    // Files are relative to home, and programs are the names put on PATH. The four flags are the
    // expected cliInstalled, desktopInstalled, configExists and available.
    struct Case {
        std::string title, id;
        std::vector<std::pair<fs::path, std::string>> files;
        Texts programs;
        bool cli, desktop, configured, available;
        Texts evidence;
    };
    // The codex-desktop cases show that the route is found by plain text search. The exact
    // provider line or even a commented-out section header counts, while the same line without
    // spaces does not. A blank or non-UTF-8 config.toml shows no desktop state at all. The
    // claude-cli cases show that a present auth token, even an empty one, is judged ahead of the
    // API key. Lenient JSON with comments and trailing commas is accepted. Only the API and
    // development hosts route.
    const Case cases[] = {
        {"codex cli on PATH, nothing configured", "codex-cli", {}, {"codex"},
         true, false, false, true, {"codex CLI found on PATH"}},
        {"codex cli routed", "codex-cli", {{codex_config, kRoutedCodexConfig}}, {"codex"},
         true, false, true, true, {"codex CLI found on PATH", "Codex CLI config found"}},
        {"codex cli routed but not installed", "codex-cli", {{codex_config, kRoutedCodexConfig}}, {},
         false, false, true, false, {"Codex CLI config found"}},
        {"desktop: only auth.json", "codex-desktop", {{".codex/auth.json", "{\"OPENAI_API_KEY\": \"sk-x\"}\n"}}, {},
         false, true, false, true, {"Codex config files found"}},
        {"desktop: blank config.toml, no auth.json", "codex-desktop", {{codex_config, " \n\t\n"}}, {},
         false, false, false, false, {}},
        {"desktop: config without a routing block", "codex-desktop", {{codex_config, kPlainCodexConfig}}, {"codex"},
         true, true, false, true, {"codex CLI found on PATH", "Codex config files found"}},
        {"desktop: routed", "codex-desktop", {{codex_config, kRoutedCodexConfig}}, {},
         false, true, true, true, {"Codex config files found", "Codex config found"}},
        {"desktop: the provider line alone routes", "codex-desktop", {{codex_config, "model_provider = \"rivuzezeded\"\n"}}, {},
         false, true, true, true, {"Codex config files found", "Codex config found"}},
        {"desktop: a commented-out trace still counts", "codex-desktop", {{codex_config, "# [model_providers.rivuzezeded]\n"}}, {},
         false, true, true, true, {"Codex config files found", "Codex config found"}},
        {"desktop: other spacing does not", "codex-desktop", {{codex_config, "model_provider=\"rivuzezeded\"\n"}}, {},
         false, true, false, true, {"Codex config files found"}},
        {"desktop: config.toml not UTF-8", "codex-desktop", {{codex_config, "model = \"\xff\xfe\"\n# >>> veltorouter-codex\n"}}, {},
         false, false, false, false, {}},
        {"claude code on PATH, routed", "claude-cli", {{settings, claude_settings(good_env)}}, {"claude"},
         true, false, true, true, {"claude CLI found on PATH", "Claude Code config found"}},
        {"claude code: an empty auth token hides a good key", "claude-cli",
         {{settings, claude_settings(R"("ANTHROPIC_BASE_URL": "https://api.veltorouter.com", "ANTHROPIC_AUTH_TOKEN": "", "ANTHROPIC_API_KEY": "sk-velto-1234567890")")}},
         {"claude"}, true, false, false, true, {"claude CLI found on PATH"}},
        {"claude code: settings written by hand, with comments and trailing commas", "claude-cli",
         {{settings, "// my settings\n{\n  env: {\n    ANTHROPIC_BASE_URL: 'https://api.veltorouter.com',\n"
                     "    /* the key */ ANTHROPIC_AUTH_TOKEN: 'sk-velto-1234567890',\n  },\n}\n"}},
         {}, false, false, true, false, {"Claude Code config found"}},
        {"claude code: the key alone serves", "claude-cli",
         {{settings, claude_settings(R"("ANTHROPIC_BASE_URL": "https://api.veltorouter.com/", "ANTHROPIC_API_KEY": "sk-velto-1234567890")")}},
         {}, false, false, true, false, {"Claude Code config found"}},
        {"claude code: the development host routes too", "claude-cli",
         {{settings, claude_settings(R"("ANTHROPIC_BASE_URL": "https://veltorouter-dev.example.test", "ANTHROPIC_AUTH_TOKEN": "t")")}},
         {}, false, false, true, false, {"Claude Code config found"}},
        {"claude code: the site host is no routing host", "claude-cli",
         {{settings, claude_settings(R"("ANTHROPIC_BASE_URL": "https://veltorouter.com", "ANTHROPIC_AUTH_TOKEN": "t")")}},
         {}, false, false, false, false, {}},
        {"claude code: the www host is none either", "claude-cli",
         {{settings, claude_settings(R"("ANTHROPIC_BASE_URL": "https://www.veltorouter.com", "ANTHROPIC_AUTH_TOKEN": "t")")}},
         {}, false, false, false, false, {}},
        {"claude code: a blank token", "claude-cli",
         {{settings, claude_settings(R"("ANTHROPIC_BASE_URL": "https://api.veltorouter.com", "ANTHROPIC_AUTH_TOKEN": " \u3000 ")")}},
         {}, false, false, false, false, {}},
        {"claude code: a token that is no string", "claude-cli",
         {{settings, claude_settings(R"("ANTHROPIC_BASE_URL": "https://api.veltorouter.com", "ANTHROPIC_AUTH_TOKEN": 12345)")}},
         {}, false, false, false, false, {}},
        {"claude code: env is no object", "claude-cli", {{settings, "{\"env\": [\"ANTHROPIC_AUTH_TOKEN=t\"]}"}}, {},
         false, false, false, false, {}},
        {"claude code: settings that do not parse", "claude-cli", {{settings, "{\"env\": {"}}, {},
         false, false, false, false, {}},
        {"claude desktop: only its own config", "claude-desktop", {{desktop_config, "{\"deploymentMode\": \"1p\"}"}}, {"claude"},
         false, true, false, true, {"Claude config files found"}},
        {"claude desktop: the index names our profile, the profile is gone", "claude-desktop",
         {{library / "_meta.json", std::string("{\"appliedId\": \"") + kProfileId + "\", \"entries\": [{\"id\": \"other\"}, {\"id\": \"" + kProfileId + "\", \"name\": \"x\"}]}"}},
         {}, false, true, true, true, {"Claude config files found", "Claude config found"}},
        {"claude desktop: a gateway profile on the API host", "claude-desktop",
         {{profile, R"({"inferenceProvider": "gateway", "inferenceGatewayBaseUrl": "https://api.veltorouter.com", "inferenceGatewayApiKey": "k"})"}},
         {}, false, true, true, true, {"Claude config files found", "Claude config found"}},
        {"claude desktop: a profile for another gateway", "claude-desktop",
         {{profile, R"({"inferenceProvider": "gateway", "inferenceGatewayBaseUrl": "https://gateway.example.com"})"}},
         {}, false, true, false, true, {"Claude config files found"}},
        {"claude desktop: an index that does not parse, a good profile", "claude-desktop",
         {{library / "_meta.json", "{entries: ["},
          {profile, R"({"inferenceProvider": "gateway", "inferenceGatewayBaseUrl": "https://api.veltorouter.com"})"}},
         {}, false, true, true, true, {"Claude config files found", "Claude config found"}},
        {"claude desktop: nothing there", "claude-desktop", {}, {}, false, false, false, false, {}},
    };
    // Each case clears home and empties tools rather than deleting tools itself, because PATH
    // still names that folder. This keeps files and programs from earlier cases from leaking into
    // later ones.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        fs::remove_all(home.path());
        fs::create_directories(home.path());
        for (const auto& entry : fs::directory_iterator(tools.path())) fs::remove(entry.path());
        for (const auto& [path, text] : c.files) write(path, text);
        for (const auto& program : c.programs) on_path(program);

        const AgentDetection d = detect_agent_state(c.id, probes());
        // The platform is expected to read win32 in every case, whatever machine runs the test.
        EXPECT_EQ(d.platform, "win32");
        EXPECT_EQ(d.agentId, c.id);
        EXPECT_EQ(d.cliInstalled, c.cli);
        EXPECT_EQ(d.desktopInstalled, c.desktop);
        EXPECT_EQ(d.configExists, c.configured);
        EXPECT_EQ(d.available, c.available);
        EXPECT_EQ(d.evidence, c.evidence);
    }
}

// Round trip through the Codex writer: its output counts as routed. After the restore strips the
// block, the file is no longer routed, but codex state is still present because a non-blank
// config.toml remains.
TEST_F(DetectionTest, WhatTheCodexWriterWritesCountsAsRoutedAndItsRestoreDoesNot) {
    const std::string installed =
        codex::build_codex_config_text(kPlainCodexConfig, "https://api.veltorouter.com/v1", "gpt-5.5", "sk-velto-123456789");
    write(".codex/config.toml", installed);
    EXPECT_TRUE(is_agent_configured("codex-cli", agent_config_path("codex-cli", env), env));
    write(".codex/config.toml", codex::strip_codex_router_config(installed));
    EXPECT_FALSE(is_agent_configured("codex-cli", agent_config_path("codex-cli", env), env));
    EXPECT_TRUE(codex_state_present(env));
}

// Each id reports the path where its config would be, even though no file has been written. Both
// codex ids share config.toml.
TEST_F(DetectionTest, ConfigPathIsReportedWhetherOrNotTheFileExists) {
    const std::pair<std::string, fs::path> cases[] = {
        {"codex-cli", home / ".codex" / "config.toml"},
        {"codex-desktop", home / ".codex" / "config.toml"},
        {"claude-cli", home / ".claude" / "settings.json"},
        {"claude-desktop", home / "AppData" / "Local" / "Claude-3p" / "configLibrary" / (std::string(kProfileId) + ".json")},
    };
    for (const auto& [id, path] : cases) {
        EXPECT_EQ(agent_config_path(id, env), path) << id;
        EXPECT_EQ(detect_agent_state(id, probes()).configPath, path.string()) << id;
    }
    EXPECT_EQ(detect_agent_state("claude-cli", probes()).agentName, "Claude Code");

    // With LOCALAPPDATA set, the Claude desktop files live below it.
    env.set("LOCALAPPDATA", (tools / "Local").string());
    EXPECT_EQ(agent_config_path("claude-desktop", env),
              tools / "Local" / "Claude-3p" / "configLibrary" / (std::string(kProfileId) + ".json"));
    write(fs::path("AppData") / "Local" / "Claude" / "claude_desktop_config.json", "{}");
    EXPECT_FALSE(claude_desktop_state_present(env));
    // A directory named _meta.json is enough: the presence check looks for any entry in the config
    // library, not a readable file.
    fs::create_directories(tools / "Local" / "Claude-3p" / "configLibrary" / "_meta.json");  // any entry counts
    EXPECT_TRUE(claude_desktop_state_present(env));
}

// The id is checked before any program runs, so the fake logs no calls at all. The error names the
// id exactly as received.
TEST_F(DetectionTest, AnUnsupportedIdFailsBeforeAnyLookup) {
    try {
        detect_agent_state("claude-code", probes());
        ADD_FAILURE() << "no failure";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Unsupported agent: claude-code");
    }
    EXPECT_TRUE(fake.calls().empty());
}

// Even with claude on PATH, claude-desktop never asks where.exe. claude-cli does, passing the bare
// program name "claude" as its only argument.
TEST_F(DetectionTest, TheClaudeDesktopAppHasNoCommandLineProbe) {
    on_path("claude");
    EXPECT_FALSE(detect_agent_state("claude-desktop", probes()).cliInstalled);
    EXPECT_TRUE(fake.calls_of("where.exe").empty());
    EXPECT_TRUE(detect_agent_state("claude-cli", probes()).cliInstalled);
    EXPECT_EQ(fake.calls_of("where.exe").back()["args"], nlohmann::json({"claude"}));
}

// detect_codex reports the host view, where any non-blank config counts as configExists and adds
// the "Codex config found" evidence. detect_agent_state for codex-desktop, by contrast, requires
// the routing text.
TEST_F(DetectionTest, CodexOnTheHostCountsAnyConfigFileWhileDetectAgentAsksForTheRoute) {
    write(".codex/config.toml", kPlainCodexConfig);
    on_path("codex");
    const CodexDetection d = detect_codex(probes());
    EXPECT_EQ(d.platform, "win32");
    EXPECT_TRUE(d.native.available);
    EXPECT_TRUE(d.native.cliInstalled);
    EXPECT_TRUE(d.native.desktopInstalled);
    EXPECT_TRUE(d.native.configExists);
    EXPECT_EQ(d.native.configPath, (home / ".codex" / "config.toml").string());
    EXPECT_EQ(d.native.evidence, (Texts{"codex CLI found on PATH", "Codex config files found", "Codex config found"}));
    EXPECT_FALSE(detect_agent_state("codex-desktop", probes()).configExists);

    // A blank config.toml exists but shows no desktop state.
    write(".codex/config.toml", "\n");
    fs::remove(tools / "codex.cmd");
    const CodexNativeDetection blank = detect_codex_native(probes());
    EXPECT_FALSE(blank.available);
    EXPECT_TRUE(blank.configExists);
    EXPECT_EQ(blank.evidence, (Texts{"Codex config found"}));
}

// With no answer rules, the fake wsl.exe runs this machine's sh. Detection makes three calls in
// this order: status, a login-shell home probe, then a codex probe. Here codex is not found, so
// only the "wsl.exe available" evidence appears.
TEST_F(DetectionTest, WslWithItsHomeAndWithoutCodex) {
    const CodexDetection d = detect_codex(probes());
    ASSERT_TRUE(d.wsl);
    EXPECT_TRUE(d.wsl->available);
    EXPECT_EQ(d.wsl->home, fake.wsl_home().string());
    EXPECT_EQ(d.wsl->configPath, fake.wsl_home().string() + "/.codex/config.toml");
    EXPECT_EQ(d.wsl->evidence, (Texts{"wsl.exe available"}));
    const auto calls = fake.calls_of("wsl.exe");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0]["args"], nlohmann::json({"--status"}));
    EXPECT_EQ(calls[1]["args"], nlohmann::json({"sh", "-lc", "printf %s \"$HOME\""}));
    EXPECT_EQ(calls[2]["args"], nlohmann::json({"sh", "-lc", "command -v codex >/dev/null 2>&1 && echo yes || echo no"}));
    // When the home is known, the compact JSON carries home and configPath between available and
    // evidence.
    EXPECT_EQ(to_compact_json(*d.wsl), "{\"available\":true,\"home\":\"" + fake.wsl_home().string() + "\",\"configPath\":\"" +
                                           fake.wsl_home().string() + "/.codex/config.toml\",\"evidence\":[\"wsl.exe available\"]}");
}

// Rules match wsl.exe arguments by pattern, where a trailing * matches the rest of the command.
// runs is the expected number of wsl.exe calls. A failed or timed-out status stops after one call.
// A failed home probe skips the codex probe. A blank home still leaves the codex probe, but makes
// WSL unavailable. Codex counts only on exit 0 with output that trims to exactly "yes".
TEST_F(DetectionTest, WslCases) {
    // Probes without a rule run the fake WSL's real shell, so the limit leaves a loaded machine all
    // the time it needs; a slow answer is one the in-memory runner holds back for the whole limit,
    // which costs no time at all.
    constexpr std::uint64_t kLimitMs = 120000;
    const std::string codex_probe = "command -v codex*";
    struct Case {
        std::string title;
        std::vector<std::pair<std::vector<std::string>, nlohmann::json>> rules;
        bool available;
        std::optional<std::string> home;
        Texts evidence;
        std::size_t runs;
    };
    const Case cases[] = {
        {"codex found in WSL", {{{"sh", "-lc", codex_probe}, {{"stdout", "yes\n"}}}},
         true, fake.wsl_home().string(), {"wsl.exe available", "codex CLI found in WSL"}, 3},
        {"no WSL", {{{"--status"}, {{"exit", 1}, {"stderr", "WSL is not installed"}}}}, false, std::nullopt, {}, 1},
        {"WSL too slow to answer", {{{"--status"}, {{"delay_ms", kLimitMs}}}}, false, std::nullopt, {}, 1},
        {"home probe fails: no codex probe", {{{"sh", "-lc", "printf*"}, {{"exit", 1}}}},
         true, std::nullopt, {"wsl.exe available"}, 2},
        {"home of blanks: not available, codex still asked", {{{"sh", "-lc", "printf*"}, {{"stdout", " \r\n "}}},
                                                             {{"sh", "-lc", codex_probe}, {{"stdout", "yes"}}}},
         false, std::nullopt, {"wsl.exe available", "codex CLI found in WSL"}, 3},
        {"home trimmed; a codex probe that fails adds nothing", {{{"sh", "-lc", "printf*"}, {{"stdout", "  /home/dev\n"}}},
                                                                 {{"sh", "-lc", codex_probe}, {{"exit", 127}, {"stdout", "yes"}}}},
         true, "/home/dev", {"wsl.exe available"}, 3},
        {"only an exact yes counts", {{{"sh", "-lc", codex_probe}, {{"stdout", "yes please\n"}}}},
         true, fake.wsl_home().string(), {"wsl.exe available"}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Answers and the call log are reset so that each case's call count starts from zero.
        fake.clear_answers();
        std::filesystem::remove(fake.log_path());
        for (const auto& [args, rule] : c.rules) {
            // Each rule and its argument pattern become one JSON answer for wsl.exe.
            nlohmann::json full = rule;
            full["args"] = args;
            fake.answer("wsl.exe", full);
        }
        const WslDetection wsl = detect_codex_wsl(*runner, kLimitMs);
        EXPECT_EQ(wsl.available, c.available);
        EXPECT_EQ(wsl.home, c.home);
        // configPath exists exactly when home does, and is the home with "/.codex/config.toml"
        // appended.
        EXPECT_EQ(wsl.configPath, c.home ? std::optional<std::string>(*c.home + "/.codex/config.toml") : std::nullopt);
        EXPECT_EQ(wsl.evidence, c.evidence);
        EXPECT_EQ(fake.calls_of("wsl.exe").size(), c.runs);
    }
}

// With only where.exe among the fake programs, wsl.exe cannot be run. Detection then reports
// unavailable with no evidence, and the JSON omits home and configPath entirely.
TEST(WslDetection, NoWslProgramAtAll) {
    FakePrograms fake(std::vector<std::string>{"where.exe"});
    test::InMemoryRunner runner(fake, fake.environment());
    const WslDetection wsl = detect_codex_wsl(runner, 2000);
    EXPECT_FALSE(wsl.available);
    EXPECT_TRUE(wsl.evidence.empty());
    EXPECT_EQ(to_compact_json(wsl), "{\"available\":false,\"evidence\":[]}");
}

}  // namespace
}  // namespace velto::agents
