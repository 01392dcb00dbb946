#include "agents/backup.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "agents/agent_file_limits.hpp"
#include "base/error.hpp"
#include "platform/files.hpp"

namespace velto {

namespace fs = std::filesystem;

std::optional<fs::path> ensure_backup(const fs::path& path, const platform::Clock& clock, const platform::FileOps& ops) {
    const fs::path folder = path.parent_path();
    const fs::path name = path.filename();

    // Names are compared as the system stores them, so a path that is not valid Unicode is still
    // found again and its backup lands in the file's own folder.
    std::vector<fs::path::string_type> candidates;
    if (!folder.empty() && !name.empty()) {
        fs::path::string_type prefix = name.native();
        prefix += fs::path(std::string(kBackupInfix)).native();
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        if (ec) {
            if (ec != std::errc::no_such_file_or_directory) throw Error("Could not read backup dir: " + ec.message());
        } else {
            for (; it != fs::directory_iterator(); it.increment(ec)) {
                if (ec) break;
                const fs::path::string_type entry = it->path().filename().native();
                if (entry.starts_with(prefix)) candidates.push_back(entry);
            }
        }
    }
    if (!candidates.empty()) {
        std::sort(candidates.begin(), candidates.end());
        return folder / candidates.front();
    }

    const std::optional<std::string> text = read_optional_file(path, kMaxAgentFileBytes, ops);
    if (!text) return std::nullopt;
    fs::path backup = path;
    backup += std::string(kBackupInfix) + unix_seconds_string(clock);
    write_secret_file_creating_dirs(backup, *text, ops);
    // The backup's name must be on the disk before the caller changes the file: after a power cut the
    // new text must never stand without the old one beside it.
    std::error_code ec;
    ops.sync_folder(backup.parent_path(), ec);
    if (ec) throw Error("Could not write " + backup.string() + ": " + ec.message());
    return backup;
}

}  // namespace velto
