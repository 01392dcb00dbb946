/*
 * Implements the page rules: the scheme handler's response for an asset, the verdict for a
 * navigation, the navigator.platform script, and the two envelope strings that carry an answer
 * back to the bridge. The navigation verdict and the own-page check share one origin-prefix test,
 * so a call counts as the page's own exactly when its main frame's address would be allowed as a
 * navigation.
 */
#include "platform/page_rules.hpp"

#include <exception>

#include "base/error.hpp"

namespace velto::platform {
namespace {

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// ASCII-only lowering, so the scheme test ignores case without depending on the locale.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

std::string own_origin(const PageOptions& page) { return page.scheme + "://localhost"; }

AssetResponse serve_asset(const PageOptions& page, std::string_view host, std::string_view path) {
    AssetResponse response;
    std::optional<std::string> bytes;
    // Any host other than localhost leaves bytes empty and falls to the 404 below without calling
    // the loader.
    try {
        if (host == "localhost") bytes = page.load(path);
    } catch (const std::exception& e) {
        response.status = 500;
        response.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
        response.body = e.what();
        return response;
    }
    if (!bytes) {
        response.status = 404;
        response.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
        response.body = "Not found";
        return response;
    }
    // Content-Type travels with the other headers: once headers are set, a type given apart is lost.
    response.headers = {{"Content-Type", page.content_type(path)},
                        {"Content-Security-Policy", page.content_security_policy}};
    response.body = std::move(*bytes);
    return response;
}

NavigationVerdict classify_navigation(std::string_view uri, std::string_view origin) {
    std::string prefix = std::string(origin) + "/";
    if (uri == origin || starts_with(uri, prefix)) return NavigationVerdict::allow;
    // With no colon, find gives npos and substr takes the whole URI, so the colon test below is
    // what keeps a bare word such as "https" from counting as a web address.
    std::string scheme = lower(uri.substr(0, uri.find(':')));
    if ((scheme == "http" || scheme == "https") && uri.find(':') != std::string_view::npos)
        return NavigationVerdict::open_in_browser;
    return NavigationVerdict::refuse;
}

bool is_own_page(std::string_view main_frame_uri, std::string_view origin) {
    return classify_navigation(main_frame_uri, origin) == NavigationVerdict::allow;
}

std::string navigator_platform_script(std::string_view platform) {
    // The platform text is dumped as a JSON string literal, which JavaScript reads as a string, so
    // quotation marks and backslashes in it are escaped.
    return "Object.defineProperty(Navigator.prototype, 'platform', {get: function () { return " +
           nlohmann::json(std::string(platform)).dump() + "; }, configurable: true});";
}

// compact_json is pasted in as it is: the caller must pass exactly one complete JSON value, since
// nothing here checks it.
std::string resolve_envelope(std::string_view compact_json) {
    return "{\"ok\":true,\"value\":" + std::string(compact_json) + "}";
}

std::string reject_envelope(std::string_view text) {
    nlohmann::json envelope = {{"ok", false}, {"error", std::string(text)}};
    // The replace handler turns invalid UTF-8 in the failure text into U+FFFD instead of throwing;
    // with ensure_ascii off, other text stays UTF-8.
    return envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace velto::platform
