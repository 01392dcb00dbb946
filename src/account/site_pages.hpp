#pragma once
// Pages of the service's site and other web addresses, opened in the default browser. A page path
// always stays on the site's host; only http and https addresses reach the browser.
#include <optional>
#include <string>
#include <string_view>

#include "base/url.hpp"
#include "platform/browser_opener.hpp"

namespace velto::account {

// The trimmed path, or "{label}不能为空。" (label "页面路径"), "页面路径必须是站内相对路径。" for
// one that does not begin with a single "/", "页面路径包含非法字符。" for a control character inside.
std::string validate_page_path(std::string_view path);

// The site address without its trailing "/" followed by `path`, parsed; "Invalid site page URL: {}".
url::Url join_site_path(std::string_view site, std::string_view path);

// The site's sign-in bridge "/auth/bridge" with token, user_id, username and return_to form-encoded.
url::Url site_bridge_url(std::string_view site, std::string_view path, std::string_view token,
                         std::string_view user_id, std::string_view username);

struct SitePageRequest {
    std::string siteUrl;
    std::string path;
    std::optional<std::string> authToken;
    std::optional<std::string> userId;
    std::optional<std::string> username;
};

// Opens the page, through the bridge when token, user id and user name are all given (non-blank);
// otherwise the plain page address, carrying none of them. Nothing starts for a refused address.
void open_site_page(const SitePageRequest& request, platform::BrowserOpener& opener);

// Opens an http or https address as the URL parser writes it: "Invalid URL: {}", "Only http and
// https URLs can be opened.".
void open_external_url(std::string_view address, platform::BrowserOpener& opener);

}  // namespace velto::account
