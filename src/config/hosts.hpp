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

}  // namespace velto::config
