// What every agent's install does with files that could betray the key or stop the program: files
// that hold the key end readable by their owner alone, and a pipe, a device or a huge file where an
// agent file belongs is refused by name instead of read.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "agents/agent_files_fixture.hpp"
#include "agents/config_commands.hpp"
#include "base/error.hpp"
#include "support/fake_services.hpp"

namespace velto::agents {
namespace {

namespace fs = std::filesystem;

constexpr const char* kKey = "sk-velto-0123456789";
const char* const kAgents[] = {"codex-desktop", "codex-cli", "claude-cli", "claude-desktop"};

class AgentFileSafetyTest : public test::AgentHomeTest {
protected:
    std::string install(const std::string& agent) {
        InstallOptions o;
        o.agentId = agent;
        o.target = "native";
        o.siteUrl = "https://veltorouter.com";
        o.apiKey = kKey;
        o.model = "gpt-5.5";
        try {
            install_codex_config(o, services);
        } catch (const Error& e) {
            return e.what();
        }
        return "(no failure)";
    }

    // Every file below `home` that holds the key, but the backups: those are written once, new.
    static std::vector<fs::path> files_with_key(const fs::path& home) {
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(home))
            if (entry.is_regular_file() && entry.path().filename().string().find("-backup-") == std::string::npos &&
                test::read_file(entry.path()).find(kKey) != std::string::npos)
                found.push_back(entry.path());
        return found;
    }

    test::WindowlessApp app;
    test::FakeServices services{app, {.env = std::shared_ptr<platform::Environment>(&env, [](auto*) {}),
                                      .clock = std::shared_ptr<platform::Clock>(&clock, [](auto*) {})}};
};

TEST_F(AgentFileSafetyTest, FilesHoldingTheKeyEndOwnerOnlyWhateverTheyAllowedBefore) {
    for (const char* agent : kAgents) {
        SCOPED_TRACE(agent);
        test::TempFolder own_home;
        env.set("HOME", own_home.path().string());
        ASSERT_EQ(install(agent), "(no failure)");
        const std::vector<fs::path> written = files_with_key(own_home.path());
        ASSERT_FALSE(written.empty());
        // The user (or another tool) opens them to everyone; the next install closes them again.
        for (const fs::path& file : written) fs::permissions(file, fs::perms(0644));
        ASSERT_EQ(install(agent), "(no failure)");
        EXPECT_EQ(files_with_key(own_home.path()), written);
        for (const fs::path& file : written) EXPECT_EQ(test::permission_bits(file), 0600u) << file;
    }
}

TEST_F(AgentFileSafetyTest, APipeOrAHugeFileWhereAnAgentFileBelongsIsRefusedByName) {
    struct Case {
        const char* agent;
        fs::path file;
        bool pipe;  // else a file one byte over the cap, without taking disk space
        const char* reason;
    };
    const Case cases[] = {
        {"codex-cli", ".codex/auth.json", true, "not a regular file"},
        {"codex-desktop", ".codex/config.toml", true, "not a regular file"},
        {"claude-cli", ".claude/settings.json", true, "not a regular file"},
        {"codex-cli", ".codex/config.toml", false, "larger than 16777216 bytes"},
        {"claude-cli", ".claude/settings.json", false, "larger than 16777216 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        test::TempFolder own_home;
        env.set("HOME", own_home.path().string());
        const fs::path file = own_home / c.file;
        fs::create_directories(file.parent_path());
        if (c.pipe) {
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        } else {
            std::ofstream(file).close();
            fs::resize_file(file, (16u << 20) + 1);
        }
        EXPECT_EQ(install(c.agent), "Could not read " + file.string() + ": " + c.reason);
    }
}

}  // namespace
}  // namespace velto::agents
