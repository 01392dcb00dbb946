// Stand-in for the shared file helpers until their implementation is merged; removed then.
#include <fstream>
#include <sstream>

#include "agents/unicode_text.hpp"
#include "shell/error.hpp"
#include "shell/files.hpp"

namespace velto {

std::optional<std::string> read_optional_file(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return std::nullopt;
    if (std::filesystem::is_directory(path, ec)) throw Error("Could not read " + path.string() + ": Is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("Could not read " + path.string() + ": cannot open");
    std::ostringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    if (!unicode::is_valid_utf8(text)) throw Error("Could not read " + path.string() + ": stream did not contain valid UTF-8");
    return text;
}

void write_file_creating_dirs(const std::filesystem::path& path, std::string_view bytes) {
    std::error_code ec;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) throw Error("Could not create " + path.parent_path().string() + ": " + ec.message());
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw Error("Could not write " + path.string() + ": write failed");
}

}  // namespace velto
