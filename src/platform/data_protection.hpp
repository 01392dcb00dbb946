#pragma once
// Protection at rest for small secrets of the current user (the saved login session): data sealed by
// protect() can be read back by unprotect() for the same user only. On Windows this is the per-user
// data-protection API; the Linux backend seals with an authenticated cipher under a random per-user
// key kept owner-only in the data folder.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velto::platform {

class DataProtection {
public:
    virtual ~DataProtection() = default;
    // Sealed bytes (binary). Throws velto::Error when the protection cannot be applied.
    virtual std::string protect(std::string_view plain) = 0;
    // The original bytes, or nullopt when `sealed` is not something protect() made for this user
    // (plain text, another user's key, tampered bytes). Never creates or changes anything.
    // Throws velto::Error only when the protection itself is unusable (an unreadable key).
    virtual std::optional<std::string> unprotect(std::string_view sealed) = 0;
};

// The platform's backend. `data_dir` is the application's data folder: the Linux backend keeps its
// key there (created 0700 when missing, on the first protect()).
std::unique_ptr<DataProtection> make_data_protection(const std::filesystem::path& data_dir);

}  // namespace velto::platform
