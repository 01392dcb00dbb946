#pragma once
// The rules every backend applies to the page, kept apart from any toolkit so they can be tested alone:
// what the page's scheme serves, where a navigation may go, and how an answer travels back.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/window_shell.hpp"

namespace velto::platform {

struct AssetResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// "{scheme}://localhost", the page's own origin.
std::string own_origin(const PageOptions& page);

// The response for a request to the page's scheme: the asset with its content type and the policy, or
// 404 for a host or path the table does not have. A table that cannot be read gives 500.
AssetResponse serve_asset(const PageOptions& page, std::string_view host, std::string_view path);

enum class NavigationVerdict { allow, open_in_browser, refuse };
// The page's frames show only our own origin; web addresses go to the system browser; everything
// else (a dropped file, data: and about: pages, other schemes) goes nowhere.
NavigationVerdict classify_navigation(std::string_view uri, std::string_view own_origin);

// Whether a call came from our page: the main frame is at our own origin.
bool is_own_page(std::string_view main_frame_uri, std::string_view own_origin);

// The document-start script that makes navigator.platform read `platform`: the page reads the
// platform it was written for, and the core reports the same one.
std::string navigator_platform_script(std::string_view platform);

// One envelope string per answer; the page resolves with `value` or rejects with `error`.
std::string resolve_envelope(std::string_view compact_json);
std::string reject_envelope(std::string_view text);

// Reads the page's message {cmd: text, args: object} or {cmd: text, bytes: true}. Throws
// velto::Error naming what is wrong: a
// message nested deeper than kMaxMessageDepth is refused before anything is built from it, and an
// argument that is not valid text (a lone surrogate) is named in the invalid-args form.
inline constexpr int kMaxMessageDepth = 128;
struct PageMessage {
    std::string name;
    nlohmann::json args = nlohmann::json::object();
    bool raw_bytes = false;  // the page passed bytes ({cmd, bytes: true}) instead of an arguments object
};
PageMessage parse_page_message(std::string_view json_text);

}  // namespace velto::platform
