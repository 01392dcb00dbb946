#pragma once
// Whole-file reads and writes for tests: the bytes as stored, with no conversion of line ends.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace velto::test {

// The bytes of the file; "" when it is missing or cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes the bytes, creating the folders above the file first.
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace velto::test
