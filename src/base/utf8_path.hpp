#pragma once
// Paths from and to UTF-8 text. A std::filesystem::path made from a std::string reads it in the
// system's narrow encoding, which on Windows is the ANSI code page, so a non-ASCII name would be
// mangled there; going through std::u8string reads and writes UTF-8 on every system.
#include <filesystem>
#include <string>
#include <string_view>

namespace velto {

inline std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string path_to_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace velto
