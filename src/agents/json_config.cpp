/*
 * Reads an agent's JSON file (capped at kMaxAgentFileBytes) as JSON5 into a document holding the
 * value and the position of any number that would not survive a rewrite. A missing or
 * whitespace-only file gives the caller's default instead. Parse errors are rethrown with the path
 * in front, and the rewrite variant refuses documents with such a number.
 */
#include "agents/json_config.hpp"

#include <optional>
#include <string>

#include "agents/agent_file_limits.hpp"
#include "base/error.hpp"
#include "base/json5.hpp"
#include "base/unicode_text.hpp"
#include "platform/files.hpp"

namespace velto {

json5::Document read_json_config_document(const std::filesystem::path& path, nlohmann::json default_value) {
    const std::optional<std::string> text = read_optional_file(path, kMaxAgentFileBytes);
    // The default comes with no inexact-number position, so check_rewritable always accepts it.
    if (!text || unicode::trim(*text).empty()) return {std::move(default_value), std::nullopt};
    try {
        return json5::parse_document(*text);
    } catch (const json5::ParseError& e) {
        throw Error("Could not parse JSON config " + path.string() + ": " + e.what());
    }
}

nlohmann::json read_json_config(const std::filesystem::path& path, nlohmann::json default_value) {
    return read_json_config_document(path, std::move(default_value)).value;
}

void check_rewritable(const std::filesystem::path& path, const json5::Document& document) {
    // Only the single position the parser recorded is reported, even when the file holds several
    // such numbers.
    if (const auto& at = document.inexact_number) {
        throw Error("Could not rewrite JSON config " + path.string() + ": the number at line " + std::to_string(at->line) +
                    ", column " + std::to_string(at->column) + " cannot be written back unchanged");
    }
}

nlohmann::json read_json_config_for_rewrite(const std::filesystem::path& path, nlohmann::json default_value) {
    json5::Document document = read_json_config_document(path, std::move(default_value));
    check_rewritable(path, document);
    return std::move(document.value);
}

}  // namespace velto
