// New folders for the user's secrets get the rules of the user's own profile folder, protected, so
// that a data folder made below a more open folder (a shared drive, a changed %APPDATA%) is still
// closed to other users.
#include "platform/data_dir.hpp"
#include "platform/windows/private_security.hpp"

namespace velto::platform {

std::error_code create_private_dirs(const std::filesystem::path& folder) {
    std::error_code ec;
    if (folder.empty() || std::filesystem::is_directory(folder, ec)) return {};
    const std::filesystem::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder) {
        if (auto failure = create_private_dirs(parent)) return failure;
    }
    windows::PrivateSecurity security(true);
    if (!security.attributes()) return {static_cast<int>(ERROR_INVALID_SECURITY_DESCR), std::system_category()};
    // The rules are given at creation, so the folder is never open to others, not even for a moment.
    if (!CreateDirectoryW(folder.c_str(), security.attributes()) && GetLastError() != ERROR_ALREADY_EXISTS)
        return {static_cast<int>(GetLastError()), std::system_category()};
    if (!std::filesystem::is_directory(folder, ec)) return ec ? ec : std::make_error_code(std::errc::not_a_directory);
    return {};
}

}  // namespace velto::platform
