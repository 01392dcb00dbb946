// The search-path probe through the fake where.exe, which really searches the PATH it is given.
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "agents/tool_probe.hpp"
#include "support/fake_programs.hpp"
#include "support/fixed_environment.hpp"
#include "support/in_memory_runner.hpp"

namespace velto::agents {
namespace {
namespace fs = std::filesystem;
using test::FakePrograms;
using test::FixedEnvironment;
using test::TempFolder;

class ToolProbeTest : public ::testing::Test {
protected:
    // The process's own PATH is the fake's bin folder (where where.exe lives) then `more`.
    void set_path(const std::string& more = "") {
        more_path = more;
        path = fake.environment(more).at("PATH");
        env.set("PATH", path);
    }
    bool exists(const std::string& name, std::uint64_t limit_ms = kWhereLimitMs) {
        test::InMemoryRunner runner(fake, fake.environment(more_path));
        return command_exists(name, runner, env, limit_ms);
    }
    std::vector<std::string> where_paths() const {
        std::vector<std::string> paths;
        for (const auto& call : fake.calls_of("where.exe")) paths.push_back(call["env"]["PATH"]);
        return paths;
    }

    FakePrograms fake;
    TempFolder home, tools;
    FixedEnvironment env{{{"HOME", home.path().string()}}};
    std::string more_path, path;
};

TEST_F(ToolProbeTest, FoundOnThePathTakesOneRun) {
    FakePrograms::make_executable(tools / "codex.cmd");
    set_path(tools.path().string());
    EXPECT_TRUE(exists("codex"));
    ASSERT_EQ(fake.calls_of("where.exe").size(), 1u);
    EXPECT_EQ(fake.calls_of("where.exe")[0]["args"], nlohmann::json({"codex"}));
}

TEST_F(ToolProbeTest, FoundOnlyInTheNpmFolderIsFoundByTheRetryWithTheExtendedPath) {
    const fs::path npm = tools / "Roaming" / "npm";
    fs::create_directories(npm);
    FakePrograms::make_executable(npm / "claude.cmd");
    env.set("APPDATA", (tools / "Roaming").string());
    set_path();
    EXPECT_TRUE(exists("claude"));
    EXPECT_EQ(where_paths(), (std::vector<std::string>{path, fake.bin_dir().string() + ":" + npm.string()}));
}

TEST_F(ToolProbeTest, NotFoundAfterBothRuns) {
    set_path(tools.path().string());
    EXPECT_FALSE(exists("codex"));
    EXPECT_EQ(where_paths(), (std::vector<std::string>{path, fake.bin_dir().string() + ":" + tools.path().string()}));
}

TEST_F(ToolProbeTest, NoRetryWhenTheExtendedPathIsEmpty) {
    set_path();
    env.unset("PATH");  // the process's PATH unset, and none of the extra folders exists
    EXPECT_FALSE(exists("codex"));
    EXPECT_EQ(fake.calls_of("where.exe").size(), 1u);
}

TEST_F(ToolProbeTest, EachRunHasItsOwnTimeLimit) {
    FakePrograms::make_executable(tools / "codex.cmd");
    fake.answer("where.exe", {{"delay_ms", 1500}});
    set_path(tools.path().string());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(exists("codex", 200));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, std::chrono::milliseconds(1400));  // two limits, not the children's delay
    const auto calls = fake.calls_of("where.exe");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1]["env"]["PATH"], fake.bin_dir().string() + ":" + tools.path().string());
}

TEST(WindowsNodePath, ExistingFoldersOnceEachInOrderThenTheNodeToolFolders) {
    TempFolder root;
    const fs::path a = root / "a", b = root / "b", file = root / "file", npm = root / "Roaming" / "npm";
    const fs::path volta = root / "home" / ".volta" / "bin", scoop = root / "home" / "scoop" / "shims";
    const fs::path nodejs = root / "Program Files" / "nodejs";
    for (const auto& dir : {a, b, npm, volta, scoop, nodejs}) fs::create_directories(dir);
    std::ofstream(file).put('x');
    fs::create_directory_symlink(b, root / "link-to-b");

    FixedEnvironment env{{{"HOME", (root / "home").string()},
                          {"APPDATA", (root / "Roaming").string()},
                          {"ProgramFiles", (root / "Program Files").string()}}};
    const auto join = [](std::initializer_list<fs::path> folders) {
        std::string text;
        for (const auto& f : folders) text += (text.empty() ? "" : ":") + f.string();
        return text;
    };
    const struct {
        std::optional<std::string> path;
        std::string expected;
    } cases[] = {
        // Repeats and the npm folder already on PATH stay at their first position; files, missing
        // folders and empty entries drop out; a link to a folder counts, under its own text.
        {a.string() + ":" + b.string() + "::" + a.string() + ":" + file.string() + ":" + (root / "missing").string() + ":" +
             npm.string() + ":" + (root / "link-to-b").string(),
         join({a, b, npm, root / "link-to-b", volta, scoop, nodejs})},
        // The same folder with and without a trailing separator is two texts.
        {a.string() + ":" + a.string() + "/", join({a, fs::path(a.string() + "/"), npm, volta, scoop, nodejs})},
        {std::nullopt, join({npm, volta, scoop, nodejs})},
    };
    for (const auto& c : cases) {
        if (c.path) env.set("PATH", *c.path);
        else env.unset("PATH");
        EXPECT_EQ(windows_node_path(env), c.expected) << c.path.value_or("<unset>");
    }

    // Unset variables skip their candidates; nothing there at all gives the empty text.
    FixedEnvironment bare{{{"HOME", (root / "nobody").string()}}};
    EXPECT_EQ(windows_node_path(bare), "");
    bare.set("ProgramFiles", (root / "Program Files").string());
    EXPECT_EQ(windows_node_path(bare), nodejs.string());
}

}  // namespace
}  // namespace velto::agents
