#pragma once
// At most one backup beside each agent file the program rewrites: made the first time an install
// touches the file, and reused by every later install so that it keeps the user's own version.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velto {

inline constexpr std::string_view kBackupInfix = ".rivuzezeded-backup-";

// The current time as whole seconds since 1970-01-01 UTC in decimal, injected so tests fix the suffix.
using UnixSecondsText = std::function<std::string()>;

// Returns the existing backup (the first by name when several exist) or writes
// "{path}.rivuzezeded-backup-{seconds}" with the file's present text. Absent when there is neither a
// backup nor a file. Fails with "Could not read backup dir: {error}" or the file helpers' texts; the
// file itself is never touched.
std::optional<std::filesystem::path> ensure_backup(const std::filesystem::path& path,
                                                   const UnixSecondsText& unix_seconds);

}  // namespace velto
