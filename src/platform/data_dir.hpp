#pragma once
// The application's data folder on Linux: $XDG_DATA_HOME when it holds an absolute path, else
// $HOME/.local/share, plus the application identifier. The window program and the command-line tools
// compute it here so that both find the same files.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velto::platform {

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// Without HOME the folder is relative to the working folder, as for any XDG program.
std::filesystem::path default_data_dir(std::string_view identifier, const EnvLookup& env);

// The process environment, for the real program.
EnvLookup process_env();

}  // namespace velto::platform
