#include "base/utf8_path.hpp"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_folder.hpp"

namespace velto {
namespace {

// Names the file system must store and give back unchanged: Latin with accents, CJK, a character
// outside the Basic Multilingual Plane (a surrogate pair on Windows), and plain ASCII.
const std::vector<std::string> kNames = {"r\xC3\xA9sum\xC3\xA9.txt", "\xE9\x85\x8D\xE7\xBD\xAE",
                                         "\xF0\x9F\x93\x81 folder", "plain.json"};

TEST(Utf8Path, NamesSurviveTheFileSystem) {
    test::TempFolder folder;
    for (const auto& name : kNames) {
        SCOPED_TRACE(name);
        const std::filesystem::path file = folder.path() / path_from_utf8(name);
        std::ofstream(file) << "x";
        ASSERT_TRUE(std::filesystem::exists(file));
        bool listed = false;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            listed = listed || path_to_utf8(entry.path().filename()) == name;
        EXPECT_TRUE(listed) << "not listed under its own name";
        EXPECT_EQ(path_to_utf8(file.filename()), name);
        std::filesystem::remove(file);
    }
}

TEST(Utf8Path, FoldersJoinAndSplitAsText) {
    const std::filesystem::path joined = path_from_utf8("\xE6\x96\x87\xE6\xA1\xA3") / path_from_utf8("caf\xC3\xA9.toml");
    EXPECT_EQ(path_to_utf8(joined.filename()), "caf\xC3\xA9.toml");
    EXPECT_EQ(path_to_utf8(joined.parent_path()), "\xE6\x96\x87\xE6\xA1\xA3");
    EXPECT_EQ(path_to_utf8(joined.extension()), ".toml");
    EXPECT_EQ(path_to_utf8(path_from_utf8("")), "");
}

}  // namespace
}  // namespace velto
