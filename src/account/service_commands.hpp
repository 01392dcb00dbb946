#pragma once
// What the service-reading commands share: the one HTTP client of a command, and a send whose
// failure is reported in the command's own words.
#include <memory>
#include <string>
#include <string_view>

#include "account/service_http.hpp"
#include "bridge/records.hpp"
#include "bridge/services.hpp"

namespace velto::account {

// build_auth_http_client over the injected backend.
std::unique_ptr<platform::HttpClient> command_http_client(Services& services);


}  // namespace velto::account
