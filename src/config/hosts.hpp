#pragma once
// The routing service's host settings, kept in this one place: the site-address mapping, the page's
// content-security policy and the update endpoint all read them from here.
#include <string_view>

namespace velto::config {

inline constexpr std::string_view kProductionSiteHost = "veltorouter.com";
inline constexpr std::string_view kWwwHost = "www.veltorouter.com";
inline constexpr std::string_view kApiHost = "api.veltorouter.com";
inline constexpr std::string_view kDevelopmentHost = "veltorouter-dev.example.test";
inline constexpr std::string_view kUpdateHost = "updates.veltorouter.com";

// "https://" + the production site host: the default site address the page passes, and the image
// source the policy allows.
inline constexpr std::string_view kProductionSiteOrigin = "https://veltorouter.com";

// Every API key the service issues begins with these 9 characters; a key must be longer than 8 bytes
// and carry this prefix to be accepted from a login or a saved session.
inline constexpr std::string_view kServiceKeyPrefix = "sk-velto-";
static_assert(kServiceKeyPrefix.size() == 9);

}  // namespace velto::config
