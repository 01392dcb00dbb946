// Installs and restores of every agent's files with a fault injected at each step in turn: a failed
// write after the backup landed, a full disk mid-write, a refused rename, the program stopping between
// two steps. Whatever strikes, each file is its old text or its new one, a backup holds the original,
// the failure names the file, and the same command run again once the fault is gone succeeds.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agents/backup.hpp"
#include "agents/claude_desktop_profile.hpp"
#include "agents/config_commands.hpp"
#include "base/error.hpp"
#include "bridge/result_writer.hpp"
#include "support/fake_services.hpp"
#include "support/faulty_file_ops.hpp"
#include "support/file_io.hpp"
#include "support/fixed_environment.hpp"
#include "support/temp_folder.hpp"

namespace velto::agents {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using test::FaultPlan;
using test::FaultyFileOps;
using test::SimulatedCrash;

constexpr const char* kSite = "https://veltorouter.com";
constexpr const char* kKey = "sk-velto-0123456789";

// One home folder, and the commands run over it.
struct Home {
    Home() { env->set("HOME", folder.path().string()); }
    std::string run(const std::function<std::string(Services&)>& command, const FaultyFileOps& files) {
        // Shared without ownership: the operations outlive the services.
        test::FakeServices services{app, {.env = env,
                                          .clock = clock,
                                          .files = std::shared_ptr<const platform::FileOps>(&files, [](const platform::FileOps*) {})}};
        // The same answer in every home folder.
        std::string answer = command(services);
        const std::string root = path().string();
        for (auto at = answer.find(root); at != std::string::npos; at = answer.find(root, at)) answer.replace(at, root.size(), "~");
        return answer;
    }
    const fs::path& path() const { return folder.path(); }

    test::TempFolder folder{test::scratch_parent()};
    std::shared_ptr<test::FixedEnvironment> env = std::make_shared<test::FixedEnvironment>();
    std::shared_ptr<test::FixedClock> clock = std::make_shared<test::FixedClock>(1765800000);
    test::WindowlessApp app;
};

// Every file below the home folder with its bytes (folders left out).
using Files = std::map<std::string, std::string>;

Files files_in(const fs::path& root) {
    Files out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) out[fs::relative(entry.path(), root).string()] = test::read_file(entry.path());
    }
    return out;
}

bool is_temporary(const std::string& rel) {
    const std::string name = fs::path(rel).filename().string();
    return name.starts_with(".") && name.find(".tmp-") != std::string::npos;
}

// The file a backup belongs to, or nothing when `rel` is no backup.
std::optional<std::string> backed_up_file(const std::string& rel) {
    const auto at = rel.find(kBackupInfix);
    if (at == std::string::npos || is_temporary(rel)) return std::nullopt;
    return rel.substr(0, at);
}

std::optional<std::string> lookup(const Files& files, const std::string& rel) {
    const auto it = files.find(rel);
    return it == files.end() ? std::nullopt : std::optional<std::string>(it->second);
}

std::string shown(const std::optional<std::string>& text) { return text ? "\"" + *text + "\"" : "<absent>"; }

// Each agent file is as it was or as the clean run left it; each backup holds the file's original.
void expect_old_or_new(const Files& before, const Files& after, const Files& now) {
    Files all = before;
    all.insert(after.begin(), after.end());
    all.insert(now.begin(), now.end());
    for (const auto& [rel, ignored] : all) {
        if (is_temporary(rel)) continue;
        const auto text = lookup(now, rel);
        if (const auto file = backed_up_file(rel)) {
            if (!text) continue;
            const auto original = lookup(before, rel) ? lookup(before, rel) : lookup(before, *file);
            EXPECT_EQ(text, original) << "backup " << rel << " is not the original of " << *file;
            continue;
        }
        EXPECT_TRUE(text == lookup(before, rel) || text == lookup(after, rel))
            << rel << " is " << shown(text) << "\n  before: " << shown(lookup(before, rel))
            << "\n  after: " << shown(lookup(after, rel));
    }
}

// The state of the clean run, give or take what a crashed run left beside it: temporary files, and
// backups of files it created (a later install backs up the program's own text of them).
void expect_as_after_clean_run(const Files& before, const Files& after, const Files& now) {
    for (const auto& [rel, text] : after) EXPECT_EQ(lookup(now, rel), text) << rel;
    for (const auto& [rel, text] : now) {
        if (after.count(rel) || is_temporary(rel)) continue;
        const auto file = backed_up_file(rel);
        EXPECT_TRUE(file && !before.count(*file)) << "unexpected file " << rel;
    }
}

// The answer without what names a backup of a file that was not there before: a run after a stopped
// one backs up the program's own text of the files that the stopped run created.
std::string comparable(const std::string& answer, const Files& before) {
    nlohmann::json record = nlohmann::json::parse(answer);
    const auto new_backup = [&](const std::string& path) {
        const auto file = backed_up_file(path.substr(path.find("~/") == 0 ? 2 : 0));
        return file && !before.count(*file);
    };
    if (record.contains("backupPath") && new_backup(record["backupPath"].get<std::string>())) record.erase("backupPath");
    return record.dump();
}

struct Scenario {
    std::string name;
    // The user's files, and any earlier install, written without faults.
    std::function<void(Home&)> prepare;
    // The command under test; answers its result record.
    std::function<std::string(Services&)> command;
    // Overwriting in place (a hard-linked file) cannot survive a stop mid-write: no stops there.
    bool stops_too = true;
};

InstallOptions options(const std::string& agent) {
    InstallOptions o;
    o.agentId = agent;
    o.target = "native";
    o.siteUrl = kSite;
    o.apiKey = kKey;
    o.model = "gpt-5.5";
    return o;
}

std::function<std::string(Services&)> install(const std::string& agent) {
    return [agent](Services& services) {
        std::string out;
        write_json(out, install_codex_config(options(agent), services));
        return out;
    };
}

std::function<std::string(Services&)> restore(const std::string& agent) {
    return [agent](Services& services) {
        std::string out;
        write_json(out, restore_agent_config(agent, std::nullopt, services));
        return out;
    };
}

void write(Home& home, const fs::path& rel, const std::string& text) { test::write_file(home.path() / rel, text); }

void codex_files(Home& home) {
    write(home, ".codex/config.toml",
          "# my Codex settings\nmodel = \"o3\"\napproval_policy = \"never\"\n\n[projects.\"/src/app\"]\ntrust_level = "
          "\"trusted\"\n");
    write(home, ".codex/auth.json", "{\n  \"auth_mode\": \"chatgpt\",\n  \"tokens\": {\"id_token\": \"user-token\"}\n}\n");
}

void claude_code_files(Home& home) {
    write(home, ".claude/settings.json",
          "// mine\n{\n  \"model\": \"opus\",\n  env: {\"HTTP_PROXY\": \"http://proxy:3128\", 'ANTHROPIC_MODEL': 'x',},\n}\n");
}

void claude_desktop_files(Home& home) {
    write(home, "AppData/Local/Claude/claude_desktop_config.json", "{\"deploymentMode\": \"1p\", \"theme\": \"dark\"}\n");
    write(home, "AppData/Local/Claude-3p/claude_desktop_config.json",
          "{\"enterpriseConfig\": {\"inferenceProvider\": \"bedrock\", \"orgName\": \"acme\"}}\n");
    write(home, "AppData/Local/Claude-3p/configLibrary/_meta.json",
          "{\"appliedId\": \"work\", \"entries\": [{\"id\": \"work\", \"name\": \"Work\"}]}\n");
}

// Prepares the user's files, then installs cleanly first.
std::function<void(Home&)> installed(std::function<void(Home&)> files, const std::string& agent) {
    return [files, agent](Home& home) {
        files(home);
        home.run(install(agent), FaultyFileOps());
    };
}

const Scenario kScenarios[] = {
    {"CodexInstall", codex_files, install("codex-cli")},
    {"CodexInstallOnAFreshMachine", [](Home&) {}, install("codex-desktop")},
    {"CodexRestore", installed(codex_files, "codex-desktop"), restore("codex-desktop")},
    {"CodexRestoreKeepingALoginOfTheUsers",
     [](Home& home) {
         installed(codex_files, "codex-cli")(home);
         write(home, ".codex/auth.json", std::string("{\"OPENAI_API_KEY\": \"") + kKey + "\", \"tokens\": {\"id\": \"t\"}}\n");
     },
     restore("codex-cli")},
    {"ClaudeCodeInstall", claude_code_files, install("claude-cli")},
    {"ClaudeCodeRestore", installed(claude_code_files, "claude-cli"), restore("claude-cli")},
    // A settings file with a second name is overwritten where it stands.
    {"ClaudeCodeInstallOverAHardLinkedFile",
     [](Home& home) {
         claude_code_files(home);
         fs::create_directories(home.path() / "dotfiles");
         fs::create_hard_link(home.path() / ".claude/settings.json", home.path() / "dotfiles/claude-settings.json");
     },
     install("claude-cli"), false},
    {"ClaudeDesktopInstall", claude_desktop_files, install("claude-desktop")},
    {"ClaudeDesktopRestore", installed(claude_desktop_files, "claude-desktop"), restore("claude-desktop")},
};

class WriteFaultsTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(WriteFaultsTest, EachFileIsOldOrNewAndARunWithoutTheFaultSucceeds) {
    const Scenario& scenario = GetParam();
    Home clean;
    scenario.prepare(clean);
    const Files before = files_in(clean.path());
    FaultyFileOps counting;
    const std::string answer = clean.run(scenario.command, counting);
    const Files after = files_in(clean.path());
    ASSERT_NE(before, after);
    ASSERT_GT(counting.counts().total, 0);

    for (const FaultPlan& plan : test::every_fault(counting.counts(), scenario.stops_too)) {
        SCOPED_TRACE(plan.label);
        Home home;
        scenario.prepare(home);
        ASSERT_EQ(files_in(home.path()), before);

        FaultyFileOps faulty(plan);
        std::optional<std::string> failure;
        bool stopped = false;
        try {
            EXPECT_EQ(home.run(scenario.command, faulty), answer) << "the fault never struck, yet the answer differs";
        } catch (const Error& error) {
            failure = error.what();
        } catch (const SimulatedCrash&) {
            stopped = true;
        }
        const Files now = files_in(home.path());
        if (!faulty.struck()) {
            // A disk with just enough room: the run went through.
            EXPECT_FALSE(failure) << *failure;
            EXPECT_EQ(now, after);
            continue;
        }
        if (!stopped) {
            EXPECT_TRUE(failure) << "a fault struck " << *faulty.struck() << " but the command succeeded";
            EXPECT_THAT(failure.value_or(""), HasSubstr(faulty.struck()->string()));
            for (const auto& [rel, text] : now) EXPECT_FALSE(is_temporary(rel)) << "left behind: " << rel;
        }
        expect_old_or_new(before, after, now);

        EXPECT_EQ(comparable(home.run(scenario.command, FaultyFileOps()), before), comparable(answer, before));
        expect_as_after_clean_run(before, after, files_in(home.path()));
    }
}

INSTANTIATE_TEST_SUITE_P(Agents, WriteFaultsTest, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; });

}  // namespace
}  // namespace velto::agents
