#pragma once
// The application's data folder on Linux: $XDG_DATA_HOME when it holds an absolute path, else
// $HOME/.local/share, plus the application identifier. The window program and the command-line tools
// compute it here so that both find the same files.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace velto::platform {

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// Without HOME the folder is relative to the working folder, as for any XDG program.
std::filesystem::path default_data_dir(std::string_view identifier, const EnvLookup& env);

// Creates `folder` and every missing folder above it, each new one accessible to its owner only
// (0700): the data folder holds keys and tokens. Existing folders are left as they are. Returns the
// failure, if any.
std::error_code create_private_dirs(const std::filesystem::path& folder);

// The process environment, for the real program.
EnvLookup process_env();

}  // namespace velto::platform
