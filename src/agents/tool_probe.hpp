#pragma once
// Whether a command-line program ("codex", "claude", "npm") can be started by name, as the system's
// own lookup tool `where.exe` sees it. The process may have been started with a shorter PATH than the
// user's shell has now (a tool installed a minute ago, a Node.js version manager), so a failed lookup
// is retried once with a wider search path that adds the usual Node.js tool folders.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/environment.hpp"
#include "platform/process_runner.hpp"

namespace velto::agents {

inline constexpr std::uint64_t kWhereLimitMs = 5000;

// True when where.exe finds the program (exit status 0), on the process's PATH or, after a failure,
// on the extended search path. Never fails; what where.exe prints is not looked at. The limit applies
// to each of the two runs.
bool command_exists(const std::string& name, platform::ProcessRunner& runner, const platform::Environment& environment,
                    std::uint64_t limit_ms = kWhereLimitMs);

// The existing folders of PATH in order, then those of the Node.js tool folders below that exist,
// without repeats (exact text comparison), joined by the platform's separator; may be empty.
std::string windows_node_path(const platform::Environment& environment);

// Appends the folder when it is an existing directory (links followed) whose text is not listed yet.
void push_existing_dir(std::vector<std::string>& list, std::filesystem::path path);

// The Node.js tool folders, one function each so that a platform differs only there. None when the
// variable they hang off is not set.
std::optional<std::filesystem::path> npm_global_bin_dir(const platform::Environment& environment);     // %APPDATA%\npm
std::filesystem::path volta_bin_dir(const platform::Environment& environment);                         // ~\.volta\bin
std::filesystem::path scoop_shims_dir(const platform::Environment& environment);                       // ~\scoop\shims
std::optional<std::filesystem::path> program_files_nodejs_dir(const platform::Environment& environment);  // %ProgramFiles%\nodejs

}  // namespace velto::agents
