#pragma once
// The routing block that points Codex at the service, and the line-based text edits that put it into
// ~/.codex/config.toml and take it out again. Pure text: no file access and no TOML parsing here; the
// caller checks the result with a TOML reader before it writes anything.
#include <string>
#include <string_view>

namespace velto::codex {

inline constexpr std::string_view kStartMarker = "# >>> veltorouter-codex";
inline constexpr std::string_view kEndMarker = "# <<< veltorouter-codex";

// JSON string literal (also a valid TOML basic string). U+007F is escaped too, because TOML refuses it
// raw. Text that is not valid UTF-8 gives the empty literal "\"\"".
std::string json_quote(std::string_view text);

// The twelve block lines joined by "\n", without a final line feed.
std::string routing_block(std::string_view api_base_url, std::string_view model, std::string_view api_key);

// Removes every marked block (a start marker with the first end marker after it, both included). A line
// holding nothing but a marker that pairs with nothing is dropped as well.
std::string strip_marked_blocks(std::string_view text);

// Removes the provider table and its sub-tables, each up to the next other table header.
std::string strip_provider_table(std::string_view text);

// The file content for an install; `current` is empty when the file does not exist.
std::string build_codex_config_text(std::string_view current, std::string_view api_base_url,
                                    std::string_view model, std::string_view api_key);

// The file content after a restore: block, provider table and the competing top-level keys gone.
std::string strip_codex_router_config(std::string_view current);

}  // namespace velto::codex
