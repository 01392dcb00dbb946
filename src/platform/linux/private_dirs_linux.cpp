#include <sys/stat.h>

#include <cerrno>

#include "platform/data_dir.hpp"

namespace velto::platform {

std::error_code create_private_dirs(const std::filesystem::path& folder) {
    std::error_code ec;
    if (folder.empty() || std::filesystem::is_directory(folder, ec)) return {};
    const std::filesystem::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder) {
        if (auto failure = create_private_dirs(parent)) return failure;
    }
    // The mode is given at creation, so the folder is never open to others, not even for a moment.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {errno, std::generic_category()};
    if (!std::filesystem::is_directory(folder, ec)) return ec ? ec : std::make_error_code(std::errc::not_a_directory);
    return {};
}

}  // namespace velto::platform
