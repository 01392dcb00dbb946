#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it at the end of the
// test.
#include <filesystem>

namespace velto::test {

class TempFolder {
public:
    TempFolder();
    // Below `parent` instead of the system's temporary folder.
    explicit TempFolder(const std::filesystem::path& parent);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& rest) const { return path_ / rest; }

private:
    std::filesystem::path path_;
};

}  // namespace velto::test
