#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "agents/backup.hpp"
#include "agents/json_config.hpp"
#include "base/error.hpp"
#include "support/file_io.hpp"
#include "support/temp_folder.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;

using test::read_file;
using test::write_file;

class TempDir : public ::testing::Test {
protected:
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(root_)) out.insert(e.path().filename().string());
        return out;
    }

    test::TempFolder folder_;
    const fs::path root_ = folder_.path();
};

// The clock stands still for the test (half a second past a whole second) and counts its readings.
class FixedClock : public platform::Clock {
public:
    std::chrono::system_clock::time_point now() const override {
        ++reads;
        return std::chrono::system_clock::time_point(std::chrono::seconds(seconds) + std::chrono::milliseconds(500));
    }
    long long seconds = 1765800000;
    mutable int reads = 0;
};

using EnsureBackup = TempDir;

TEST_F(EnsureBackup, FirstBackupCopiesTheFileByteForByte) {
    FixedClock clock;
    const fs::path file = root_ / "config.toml";
    const std::string content = "\xEF\xBB\xBFmodel = \"o3\"\r\n# comment\r\n";
    write_file(file, content);
    const auto backup = ensure_backup(file, clock);
    ASSERT_TRUE(backup);
    EXPECT_EQ(*backup, root_ / "config.toml.rivuzezeded-backup-1765800000");
    EXPECT_EQ(read_file(*backup), content);
    EXPECT_EQ(read_file(file), content);
    // The copy may hold a token: nobody but the owner reads it.
    const fs::perms others = fs::perms::group_all | fs::perms::others_all;
    EXPECT_EQ(fs::status(*backup).permissions() & others, fs::perms::none);

    // Later installs keep pointing at that first backup and write nothing.
    write_file(file, "changed by an install");
    clock.seconds = 1765809999;
    EXPECT_EQ(ensure_backup(file, clock), backup);
    EXPECT_EQ(read_file(*backup), content);
    EXPECT_EQ(clock.reads, 1);
    EXPECT_EQ(names().size(), 2u);
}

TEST_F(EnsureBackup, OldestOfSeveralIsReusedAndNothingCopied) {
    FixedClock clock;
    write_file(root_ / "config.toml", "x = 1\n");
    write_file(root_ / "config.toml.rivuzezeded-backup-1765800500", "newer");
    write_file(root_ / "config.toml.rivuzezeded-backup-1765800100", "older");
    const auto before = names();
    EXPECT_EQ(ensure_backup(root_ / "config.toml", clock), root_ / "config.toml.rivuzezeded-backup-1765800100");
    EXPECT_EQ(names(), before);
    EXPECT_EQ(clock.reads, 0);
}

TEST_F(EnsureBackup, WhatCountsAsABackup) {
    FixedClock clock;
    write_file(root_ / "config.toml", "x = 1\n");
    write_file(root_ / "config.toml.rivuzezeded-backup-1765800100", "a");
    write_file(root_ / "config.toml.rivuzezeded-backup-", "bare prefix");
    EXPECT_EQ(ensure_backup(root_ / "config.toml", clock), root_ / "config.toml.rivuzezeded-backup-");

    // Letter case, other files' backups and near names do not count; a folder with the prefix does.
    const fs::path other = root_ / "other";
    write_file(other / "config.toml", "y = 2\n");
    write_file(other / "config.toml.RIVUZEZEDED-backup-1", "");
    write_file(other / "auth.json.rivuzezeded-backup-1765800000", "{}");
    write_file(other / "config.toml.rivuzezeded-backu", "");
    const auto made = ensure_backup(other / "config.toml", clock);
    EXPECT_EQ(made, other / "config.toml.rivuzezeded-backup-1765800000");
    EXPECT_EQ(read_file(*made), "y = 2\n");

    const fs::path third = root_ / "third";
    write_file(third / "auth.json", "{}");
    fs::create_directories(third / "auth.json.rivuzezeded-backup-old");
    EXPECT_EQ(ensure_backup(third / "auth.json", clock), third / "auth.json.rivuzezeded-backup-old");
}

TEST_F(EnsureBackup, NothingToBackUp) {
    FixedClock clock;
    EXPECT_EQ(ensure_backup(root_ / "config.toml", clock), std::nullopt);
    EXPECT_EQ(ensure_backup(root_ / "missing" / "deeper" / "config.toml", clock), std::nullopt);
    EXPECT_TRUE(names().empty());
    EXPECT_FALSE(fs::exists(root_ / "missing"));

    write_file(root_ / "empty.json", "");
    const auto backup = ensure_backup(root_ / "empty.json", clock);
    ASSERT_TRUE(backup);
    EXPECT_TRUE(fs::is_regular_file(*backup));
    EXPECT_EQ(fs::file_size(*backup), 0u);
}

TEST_F(EnsureBackup, FailuresLeaveTheFileAlone) {
    FixedClock clock;
    write_file(root_ / "not-a-folder", "plain file");
    try {
        (void)ensure_backup(root_ / "not-a-folder" / "config.toml", clock);
        ADD_FAILURE() << "no failure";
    } catch (const Error& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("Could not read backup dir: ")) << e.what();
    }

    const fs::path file = root_ / "config.toml";
    write_file(file, "bad \xff bytes");
    try {
        (void)ensure_backup(file, clock);
        ADD_FAILURE() << "no failure";
    } catch (const Error& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("Could not read " + file.string() + ": ")) << e.what();
    }
    EXPECT_EQ(read_file(file), "bad \xff bytes");
    EXPECT_EQ(names(), (std::set<std::string>{"config.toml", "not-a-folder"}));
}

// A folder or file name that is not UTF-8 still gets its backup beside the file, found again later.
TEST_F(EnsureBackup, NamesThatAreNotUnicode) {
    FixedClock clock;
    const fs::path folder = root_ / fs::path(std::string("caf\xe9"));
    const fs::path file = folder / fs::path(std::string("config\xff.toml"));
    write_file(file, "x = 1\n");
    const auto backup = ensure_backup(file, clock);
    ASSERT_TRUE(backup);
    EXPECT_EQ(backup->parent_path(), folder);
    EXPECT_EQ(backup->filename().native(), std::string("config\xff.toml.rivuzezeded-backup-1765800000"));
    EXPECT_EQ(ensure_backup(file, clock), backup);
    EXPECT_EQ(names().size(), 1u);
}

using ReadJsonConfig = TempDir;

TEST_F(ReadJsonConfig, MissingOrBlankGivesTheDefault) {
    const nlohmann::json fallback = {{"keep", 1}};
    EXPECT_EQ(read_json_config(root_ / "missing.json", fallback), fallback);
    for (const std::string blank : {"", "   \n\r\n\t", "\u3000\u00a0\n"}) {
        write_file(root_ / "blank.json", blank);
        EXPECT_EQ(read_json_config(root_ / "blank.json", nlohmann::json::object()), nlohmann::json::object());
    }
}

TEST_F(ReadJsonConfig, LenientContentReadsAsItsStrictForm) {
    write_file(root_ / "settings.json",
          "// written by hand\n{\n  env: {\n    ANTHROPIC_BASE_URL: 'https://x.example',\n"
          "    \"N\": 0x10, /* note */\n  },\n  list: [1, 2,],\n}\n");
    EXPECT_EQ(read_json_config(root_ / "settings.json", nlohmann::json::object()),
              nlohmann::json::parse(R"({"env": {"ANTHROPIC_BASE_URL": "https://x.example", "N": 16}, "list": [1, 2]})"));
    write_file(root_ / "array.json", "[1, 'two']");
    EXPECT_EQ(read_json_config(root_ / "array.json", nlohmann::json::object()), nlohmann::json::parse(R"([1, "two"])"));
}

TEST_F(ReadJsonConfig, BrokenFileFailsAndStaysAsItWas) {
    const fs::path file = root_ / "auth.json";
    const std::string content = "{\n  \"OPENAI_API_KEY\": \"sk-secret-value\"\n  \"other\": 1\n}\n";
    write_file(file, content);
    try {
        (void)read_json_config(file, nlohmann::json::object());
        ADD_FAILURE() << "no failure";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Could not parse JSON config " + file.string() + ": expected ',' or '}' at line 3, column 3");
    }
    EXPECT_EQ(read_file(file), content);

    try {
        (void)read_json_config(root_, nlohmann::json::object());
        ADD_FAILURE() << "no failure";
    } catch (const Error& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("Could not read " + root_.string() + ": ")) << e.what();
    }
}

}  // namespace
}  // namespace velto
