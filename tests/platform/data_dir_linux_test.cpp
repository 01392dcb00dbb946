#include <map>
#include <string>

#include <gtest/gtest.h>

#include "platform/data_dir.hpp"

namespace velto::platform {
namespace {

EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars](const char* name) -> std::optional<std::string> {
        const auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

TEST(DefaultDataDir, XdgDataHomeElseLocalShare) {
    const std::string id = "diz.ereveriv.uzaruvudiro";
    EXPECT_EQ(default_data_dir(id, env_of({{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/u"}})), "/x/data/" + id);
    EXPECT_EQ(default_data_dir(id, env_of({{"HOME", "/home/u"}})), "/home/u/.local/share/" + id);
    EXPECT_EQ(default_data_dir(id, env_of({{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}})), "/home/u/.local/share/" + id);
    EXPECT_EQ(default_data_dir(id, env_of({{"XDG_DATA_HOME", "rel"}, {"HOME", "/home/u"}})),
              "/home/u/.local/share/" + id);
    EXPECT_EQ(default_data_dir(id, env_of({{"HOME", ""}})), "./.local/share/" + id);
}

}  // namespace
}  // namespace velto::platform
