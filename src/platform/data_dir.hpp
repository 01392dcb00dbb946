#pragma once
// The application's data folder on Linux: $XDG_DATA_HOME (when set to an absolute path) else
// ~/.local/share, plus the application identifier. The window program and the command-line tools
// compute it here so that both find the same files.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velto::platform {

using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// Throws velto::Error when neither XDG_DATA_HOME nor HOME gives a folder.
std::filesystem::path default_data_dir(std::string_view identifier, const EnvLookup& env);

// The process environment, for the real program.
EnvLookup process_env();

}  // namespace velto::platform
