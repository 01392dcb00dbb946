#pragma once
// Where the agents keep the files that detection reads and the writers change. Each is one function
// of the environment (home folder and, on Windows, the application-data folders) and touches no file.
#include <filesystem>

#include "platform/environment.hpp"

namespace velto::agents {

// ~/.codex/config.toml and ~/.codex/auth.json, shared by the Codex desktop app and command-line tool.
std::filesystem::path codex_config_path(const platform::Environment& environment);
std::filesystem::path codex_auth_path(const platform::Environment& environment);

}  // namespace velto::agents
