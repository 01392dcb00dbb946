#pragma once
// A temporary home folder for tests of the agent writers, with the environment and clock they read.
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "support/file_io.hpp"
#include "support/fixed_environment.hpp"
#include "support/temp_folder.hpp"

namespace velto::test {

// Every file below `root` with its bytes: a whole-tree snapshot to show that nothing changed.
inline std::map<std::string, std::string> tree(const std::filesystem::path& root) {
    std::map<std::string, std::string> out;
    if (!std::filesystem::exists(root)) return out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string rel = std::filesystem::relative(entry.path(), root).string();
        out[rel] = entry.is_regular_file() ? read_file(entry.path()) : std::string("<dir>");
    }
    return out;
}

inline unsigned permission_bits(const std::filesystem::path& path) {
    return static_cast<unsigned>(std::filesystem::status(path).permissions()) & 0777u;
}

class AgentHomeTest : public ::testing::Test {
protected:
    AgentHomeTest() { env.set("HOME", home().string()); }

    const std::filesystem::path& home() const { return folder_.path(); }

    FixedEnvironment env;
    FixedClock clock{1765800000};

private:
    TempFolder folder_;
};

}  // namespace velto::test
