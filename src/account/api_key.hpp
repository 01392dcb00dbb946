#pragma once
// Issuing the wallet API key that ends both logins: one request to the service with the caller's
// client and bearer token.
#include <optional>
#include <string>
#include <string_view>

#include "platform/http_client.hpp"

namespace velto::account {

struct IssuedApiKey {
    std::string apiKey;
    std::optional<std::string> userId;
    std::optional<std::string> keyId;
    std::string billingMode;
};

// A service key: longer than 8 bytes and starting with the service key prefix.
bool is_service_key(std::string_view key);

// POST "{origin}/admin/api-keys/issue" with the token as bearer. `unix_seconds` names the key
// ("Velto {seconds}"). Failures are the issue's own texts.
IssuedApiKey issue_api_key(platform::HttpClient& client, std::string_view origin, std::string_view token,
                           std::string_view unix_seconds);

}  // namespace velto::account
