#pragma once
// The routing block that points Codex at the service, and the line-based text edits that put it into
// ~/.codex/config.toml and take it out again. Pure text: no file access; the lines are classified the
// way TOML reads them (keys in every spelling, lines inside multi-line values are content), and the
// caller checks the result with a TOML reader before it writes anything. The WSL scripts carry the
// same rules in Python (scripts/codex_config_text.py).
#include <string>
#include <string_view>
#include <vector>

namespace velto::codex {

inline constexpr std::string_view kStartMarker = "# >>> veltorouter-codex";
inline constexpr std::string_view kEndMarker = "# <<< veltorouter-codex";
// A top-level line of the user's that the block displaces stays inside the block as this comment,
// followed by a blank and the line's text, until a restore puts it back.
inline constexpr std::string_view kKeptPrefix = "# veltorouter-codex kept:";

// JSON string literal (also a valid TOML basic string). U+007F is escaped too, because TOML refuses it
// raw. Text that is not valid UTF-8 gives the empty literal "\"\"".
std::string json_quote(std::string_view text);

// The eleven fixed lines, one kept line per displaced line of the user's, and the end marker, joined
// by "\n", without a final line feed.
std::string routing_block(std::string_view api_base_url, std::string_view model, std::string_view api_key,
                          const std::vector<std::string_view>& kept = {});

// Removes every marked block (a start marker line with the first end marker line after it, both
// included). Markers count only as whole lines outside values; a marker line that pairs with nothing
// is dropped as well.
std::string strip_marked_blocks(std::string_view text);

// Removes the provider table and its sub-tables, each up to the next other table header, and the
// settings elsewhere whose dotted key lies inside the provider table.
std::string strip_provider_table(std::string_view text);

// The file content for an install; `current` is empty when the file does not exist.
std::string build_codex_config_text(std::string_view current, std::string_view api_base_url,
                                    std::string_view model, std::string_view api_key);

// The file content after a restore: block, provider table and the competing top-level keys gone, the
// block's kept lines back at the end of the top-level settings.
std::string strip_codex_router_config(std::string_view current);

}  // namespace velto::codex
