/*
 * Checks a site page path or an external address and hands the final URL to the browser opener.
 * open_site_page normalises the site and checks the path. It then either joins the two or builds
 * the sign-in bridge address with the credentials in its query. open_external_url admits only http
 * and https. Every check runs before open_in_browser, so a refused input throws without opening
 * anything.
 */
#include "account/site_pages.hpp"

#include "account/reply_readers.hpp"
#include "account/site_address.hpp"
#include "base/error.hpp"

namespace velto::account {
namespace {

// C0 controls, DEL and the C1 controls (U+0080 to U+009F, which UTF-8 writes as C2 80 to C2 9F).
bool holds_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Bytes 0x00 to 0x1F and 0x7F are the single-byte controls.
        if (byte < 0x20 || byte == 0x7F) return true;
        // U+0080 to U+009F are encoded as 0xC2 followed by 0x80 to 0x9F; a 0xC2 at the very end is
        // not treated as a control.
        if (byte == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

}  // namespace

std::string validate_page_path(std::string_view path) {
    std::string trimmed = require_non_empty(path, "页面路径");
    // The path must start with exactly one "/": "/a" passes, while "a" and "//a" are refused.
    if (trimmed[0] != '/' || trimmed.starts_with("//")) throw Error("页面路径必须是站内相对路径。");
    if (holds_control_character(trimmed)) throw Error("页面路径包含非法字符。");
    return trimmed;
}

url::Url join_site_path(std::string_view site, std::string_view path) {
    while (site.ends_with('/')) site.remove_suffix(1);
    std::string joined(site);
    joined += path;
    return url::Url::parse_or_throw(joined, "Invalid site page URL");
}

url::Url site_bridge_url(std::string_view site, std::string_view path, std::string_view token,
                         std::string_view user_id, std::string_view username) {
    url::Url bridge = join_site_path(site, "/auth/bridge");
    bridge.append_query_pairs({
        {"token", std::string(token)},
        {"user_id", std::string(user_id)},
        {"username", std::string(username)},
        {"return_to", std::string(path)},
    });
    return bridge;
}

void open_site_page(const SitePageRequest& request, platform::BrowserOpener& opener) {
    const std::string site = normalize_site_url(request.siteUrl);
    const std::string path = validate_page_path(request.path);
    const auto token = non_empty_trimmed(request.authToken);
    const auto user_id = non_empty_trimmed(request.userId);
    const auto username = non_empty_trimmed(request.username);
    // The bridge is used only when all three credentials are non-blank after trimming. If any is
    // missing, none of them goes into the address.
    const url::Url address = token && user_id && username
                                 ? site_bridge_url(site, path, *token, *user_id, *username)
                                 : join_site_path(site, path);
    opener.open_in_browser(address.serialize());
}

void open_external_url(std::string_view address, platform::BrowserOpener& opener) {
    // Surrounding Unicode white space is trimmed before parsing. The browser receives the parser's
    // serialisation, not the raw text.
    const url::Url parsed = url::Url::parse_or_throw(trim_unicode(address), "Invalid URL");
    if (parsed.scheme() != "http" && parsed.scheme() != "https")
        throw Error("Only http and https URLs can be opened.");
    opener.open_in_browser(parsed.serialize());
}

}  // namespace velto::account
