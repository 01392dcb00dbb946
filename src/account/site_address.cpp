#include "account/site_address.hpp"

#include "base/url.hpp"
#include "config/hosts.hpp"

namespace velto::account {
namespace {

constexpr std::string_view kInvalidSiteUrl = "Invalid site URL";

std::string_view strip_trailing_slashes(std::string_view text) {
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return text;
}

std::string serialize_without_trailing_slashes(const url::Url& address) {
    std::string text = address.serialize();
    text.resize(strip_trailing_slashes(text).size());
    return text;
}

bool ends_in_v1(std::string_view path) { return strip_trailing_slashes(path).ends_with("/v1"); }

enum class Deployment { Production, Development, Other };

Deployment deployment_of(const url::Url& address) {
    if (!address.host()) return Deployment::Other;
    const std::string& host = *address.host();
    if (host == config::kDevelopmentHost) return Deployment::Development;
    if (host == config::kProductionSiteHost || host == config::kWwwHost) return Deployment::Production;
    return Deployment::Other;
}

std::string origin_of(Deployment deployment) {
    return "https://" + std::string(deployment == Deployment::Development ? config::kDevelopmentHost : config::kApiHost);
}

}  // namespace

namespace {

// The serialised address without its trailing "/" characters and without what the parser would drop
// once they are gone (an opaque path such as " / /" leaves blanks behind), so that the text reads
// back as itself: C0 controls, spaces, and the Unicode white space that normalising trims first.
std::string serialize_for_site(const url::Url& address) {
    std::string text = address.serialize();
    std::string_view rest = text;
    for (;;) {
        const std::size_t before = rest.size();
        while (!rest.empty() && (rest.back() == '/' || static_cast<unsigned char>(rest.back()) <= 0x20)) rest.remove_suffix(1);
        const std::string_view trimmed = url::trim_unicode_whitespace(rest);
        rest = rest.substr(0, static_cast<std::size_t>(trimmed.data() + trimmed.size() - rest.data()));
        if (rest.size() == before) break;
    }
    text.resize(rest.size());
    return text;
}

std::string normalize_once(std::string_view site) {
    url::Url address = url::Url::parse_or_throw(url::trim_unicode_whitespace(site), kInvalidSiteUrl);
    // Trailing slashes and "/v1" segments are stripped together until neither is left, so that the
    // result normalises to itself ("/api/v1//v1" would otherwise leave "/api/v1").
    std::string_view path = strip_trailing_slashes(address.path());
    if (path.ends_with("/v1")) {
        while (path.ends_with("/v1")) {
            path.remove_suffix(3);
            path = strip_trailing_slashes(path);
        }
        address.set_path(std::string(path));
    }
    address.set_query(std::nullopt);
    address.set_fragment(std::nullopt);
    return serialize_for_site(address);
}

}  // namespace

std::string normalize_site_url(std::string_view site) {
    // A saved session is keyed on the result, so it must normalise to itself. For schemes other than
    // http and https, cutting the end can still leave a path that the parser reads shorter ("f:/.//"
    // gives "f:/.", which reads as "f:/"): normalise again while that happens. Every round is shorter.
    std::string text = normalize_once(site);
    for (;;) {
        std::string again = normalize_once(text);
        if (again == text || again.size() >= text.size()) break;
        text = std::move(again);
    }
    return text;
}

std::string site_to_api_origin(std::string_view site) {
    url::Url address = url::Url::parse_or_throw(site, kInvalidSiteUrl);
    Deployment deployment = deployment_of(address);
    if (deployment != Deployment::Other) return origin_of(deployment);
    address.set_path("/");
    address.set_query(std::nullopt);
    address.set_fragment(std::nullopt);
    return serialize_without_trailing_slashes(address);
}

std::string api_base_url(std::string_view site) {
    url::Url address = url::Url::parse_or_throw(url::trim_unicode_whitespace(site), kInvalidSiteUrl);
    address.set_query(std::nullopt);
    address.set_fragment(std::nullopt);
    Deployment deployment = deployment_of(address);
    if (deployment != Deployment::Other) return origin_of(deployment) + "/v1";
    if (!ends_in_v1(address.path())) address.set_path("/v1");
    return serialize_without_trailing_slashes(address);
}

std::string api_base_of_origin(std::string_view origin) {
    while (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
    return std::string(origin) + "/v1";
}

bool is_router_host(std::string_view address) {
    url::ParseResult parsed = url::Url::parse(url::trim_unicode_whitespace(address));
    if (!parsed || !parsed.url->host()) return false;
    std::string host = *parsed.url->host();
    for (char& c : host)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
    return host == config::kApiHost || host == config::kDevelopmentHost;
}

}  // namespace velto::account
