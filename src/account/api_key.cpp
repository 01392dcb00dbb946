/*
 * Issues the wallet API key. A JSON body naming the key after the given seconds is posted to the
 * origin's issue path with the token as bearer, and failure texts from the service are passed on
 * verbatim. The key is accepted only when is_service_key holds for it, userId and keyId stay
 * optional, and billingMode comes from default_billing_mode applied to the reply's value.
 */
#include "account/api_key.hpp"

#include "account/reply_readers.hpp"
#include "account/service_http.hpp"
#include "base/error.hpp"
#include "config/hosts.hpp"

namespace velto::account {

bool is_service_key(std::string_view key) {
    // Exactly 8 bytes fails even with the prefix. substr clamps to the key's length, so a key
    // shorter than the prefix simply fails the compare.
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

    const ReadReply reply = send_or_fail(client, request, "Wallet API key issue request failed: ");
    const nlohmann::json parsed = http_json_response("Wallet API key issue", reply, FailureBody::verbatim);
    std::optional<std::string> key = pick_json_string(parsed, {"apiKey", "api_key"});
    // A key under neither name and a key that is not a service key get the same error.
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
