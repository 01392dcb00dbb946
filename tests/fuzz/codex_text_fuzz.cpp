// The Codex configuration text: an install followed by a restore gives back every non-blank line the
// user owned, byte for byte up to the blanks that end a line, for every file that reads as TOML and
// holds nothing of ours. (A top-level setting the block displaced comes back where the top-level
// settings end, so the order may differ.)
#include <algorithm>
#include <vector>

#include <toml++/toml.h>

#include "agents/codex_config_text.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

std::vector<std::string> non_blank_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(start, end - start));
        // The edits drop the white space that ends the text and the part before the first table, as
        // Codex's own files are written; only what ends a line may go.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        if (!line.empty()) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Whether the text holds anything we write ourselves: a marker line or the provider's name.
bool holds_ours(std::string_view text) {
    if (text.find("rivuzezeded") != std::string_view::npos) return true;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
        if (line == velto::codex::kStartMarker || line == velto::codex::kEndMarker) return true;
        start = end + 1;
    }
    return false;
}

bool reads_as_toml(std::string_view text) {
    try {
        (void)toml::parse(text);
        return true;
    } catch (const toml::parse_error&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    using namespace velto::codex;
    std::string_view user = velto::fuzz::text_of(data, size);
    const std::string installed = build_codex_config_text(user, "https://api.example/v1", "gpt-5.5", "sk-velto-fuzz");
    const std::string restored = strip_codex_router_config(installed);
    (void)strip_marked_blocks(user);
    (void)strip_provider_table(user);
    // Leading byte-order marks are dropped on purpose (Codex does not want one); they are not a line.
    while (user.starts_with("\xEF\xBB\xBF")) user.remove_prefix(3);
    if (holds_ours(user)) return 0;
    if (!reads_as_toml(user)) return 0;
    velto::fuzz::require(reads_as_toml(installed), "an installed file reads as TOML");
    std::vector<std::string> before = non_blank_lines(user), after = non_blank_lines(restored);
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    velto::fuzz::require(after == before, "a restore gives back the user's lines");
    return 0;
}
