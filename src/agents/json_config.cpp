#include "agents/json_config.hpp"

#include <optional>
#include <string>

#include "base/error.hpp"
#include "base/json5.hpp"
#include "base/unicode_text.hpp"
#include "platform/files.hpp"

namespace velto {

nlohmann::json read_json_config(const std::filesystem::path& path, nlohmann::json default_value) {
    const std::optional<std::string> text = read_optional_file(path);
    if (!text || unicode::trim(*text).empty()) return default_value;
    try {
        return json5::parse(*text);
    } catch (const json5::ParseError& e) {
        throw Error("Could not parse JSON config " + path.string() + ": " + e.what());
    }
}

}  // namespace velto
