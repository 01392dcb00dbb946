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

// send_and_read; a request that cannot be sent fails with "{failure_prefix}{the client's one line}".
ReadReply send_or_fail(platform::HttpClient& client, const platform::HttpRequest& request,
                       std::string_view failure_prefix, BodyWanted wanted = BodyWanted::always);

}  // namespace velto::account
