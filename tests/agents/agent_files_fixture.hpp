#pragma once
// A temporary home folder for tests of the agent writers, with the environment and clock they read.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/environment.hpp"
#include "support/temp_folder.hpp"

namespace velto::testing {

class MapEnvironment : public platform::Environment {
public:
    std::optional<std::string> get(const std::string& name) const override {
        const auto it = values.find(name);
        return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    std::map<std::string, std::string> values;
};

class SettableClock : public platform::Clock {
public:
    std::chrono::system_clock::time_point now() const override {
        return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
    }
    long long seconds = 1765800000;
};

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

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
    AgentHomeTest() { env.values["HOME"] = home().string(); }

    const std::filesystem::path& home() const { return folder_.path(); }

    MapEnvironment env;
    SettableClock clock;

private:
    TempFolder folder_;
};

}  // namespace velto::testing
