#pragma once
// At most one backup beside each agent file the program rewrites: made the first time an install
// touches the file, and reused by every later install so that it keeps the user's own version.
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/environment.hpp"
#include "platform/file_ops.hpp"

namespace velto {

inline constexpr std::string_view kBackupInfix = ".rivuzezeded-backup-";

// Returns the existing backup (the first by name when several exist) or writes
// "{path}.rivuzezeded-backup-{unix seconds}" with the file's present text, readable by its owner only
// (agent files hold keys and tokens). Absent when there is neither a backup nor a file. Fails with
// "Could not read backup dir: {error}" or the file helpers' texts; the file itself is never touched.
// Every write goes through `ops`.
std::optional<std::filesystem::path> ensure_backup(const std::filesystem::path& path, const platform::Clock& clock,
                                                   const platform::FileOps& ops = platform::system_file_ops());

}  // namespace velto
