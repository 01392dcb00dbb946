#pragma once
// The site address the page passes, turned into the addresses the core uses: the canonical site
// address (login pages, request origin, the session file's key), the API origin and the API base.
// Pure functions; safe on any thread.
#include <string>
#include <string_view>

namespace velto::account {

// Canonical site address: trimmed, parsed, any trailing "/v1" path and the query and fragment
// dropped, no trailing "/". Throws velto::Error("Invalid site URL: {error}").
std::string normalize_site_url(std::string_view site);

// The origin the account API lives under: the production or development API origin for their
// site hosts, else the address's own scheme, user information, host and port.
std::string site_to_api_origin(std::string_view site);

// The API base address: the origin followed by "/v1" (another host keeps a path already ending
// in "/v1").
std::string api_base_url(std::string_view site);

// The API base under an API origin: the origin without trailing "/", then "/v1".
std::string api_base_of_origin(std::string_view origin);

// Whether the address's host is the API host or the development host.
bool is_router_host(std::string_view address);

}  // namespace velto::account
