#include "account/api_key.hpp"

#include "account/reply_readers.hpp"
#include "account/service_http.hpp"
#include "base/error.hpp"
#include "config/hosts.hpp"

namespace velto::account {

bool is_service_key(std::string_view key) {
    return key.size() > 8 && key.substr(0, config::kServiceKeyPrefix.size()) == config::kServiceKeyPrefix;
}

IssuedApiKey issue_api_key(platform::HttpClient& client, std::string_view origin, std::string_view token,
                           std::string_view unix_seconds) {
    const nlohmann::json body = {
        {"name", "Velto " + std::string(unix_seconds)},
        {"provider", "velto"},
        {"systemSlot", "zuvoredavar"},
    };
    platform::HttpRequest request = json_request("POST", std::string(origin) + "/admin/api-keys/issue", body);
    add_bearer(request, token);

    ReadReply reply;
    try {
        reply = send_and_read(client, request);
    } catch (const platform::HttpError& error) {
        throw Error(std::string("Wallet API key issue request failed: ") + error.what());
    }
    if (!reply.success()) {
        // The body as received, cut by characters: not trimmed, not searched for a message.
        throw Error("Wallet API key issue failed with HTTP " + std::to_string(reply.status) + ": " +
                    utf8_prefix(reply.body, 500));
    }
    nlohmann::json parsed;
    try {
        parsed = nlohmann::json::parse(reply.body);
    } catch (const nlohmann::json::exception& error) {
        throw Error("Wallet API key issue response was not valid JSON: " + json_error_text(error));
    }
    std::optional<std::string> key = pick_json_string(parsed, {"apiKey", "api_key"});
    if (!key || !is_service_key(*key)) {
        throw Error("Wallet API key issue response did not contain a RivuzEzeded API key.");
    }
    return IssuedApiKey{
        *key,
        pick_json_string(parsed, {"userId", "user_id"}),
        pick_json_string(parsed, {"keyId", "key_id"}),
        default_billing_mode(pick_json_string(parsed, {"billingMode", "billing_mode"})),
    };
}

}  // namespace velto::account
