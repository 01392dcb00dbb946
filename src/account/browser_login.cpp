/*
 * Browser login using a code exchange with a verifier and challenge. login_with_velto_router makes
 * a random state and verifier, derives the SHA-256 challenge, opens the authorize address with a
 * loopback redirect and waits for the callback until a deadline. The callback's state must match
 * before the code and verifier are posted for exchange. The exchanged key then serves as bearer
 * for issuing the wallet key, and the result merges fields from callback, exchange and issue. The
 * helpers that draw random bytes, hash or compare call require_sodium first.
 */
#include "account/browser_login.hpp"

#include <sodium.h>

#include <chrono>

#include "account/api_key.hpp"
#include "account/login_callback.hpp"
#include "account/reply_readers.hpp"
#include "account/service_http.hpp"
#include "account/site_address.hpp"
#include "account/site_pages.hpp"
#include "account/verification_login.hpp"
#include "base/deadline.hpp"
#include "base/error.hpp"
#include "platform/files.hpp"

namespace velto::account {
namespace {

// sodium_init is safe to call from several threads and more than once; the first outcome holds.
void require_sodium() {
    // The static is initialized once, so a failed sodium_init is remembered and every later call
    // throws the same error.
    static const int status = sodium_init();
    if (status < 0) throw Error("Could not start the secure random source.");
}

// ASCII case-insensitive match, so "Google" and "GOOGLE" pass; the address always carries the
// lower-case form.
bool is_google(std::string_view provider) {
    constexpr std::string_view google = "google";
    if (provider.size() != google.size()) return false;
    for (std::size_t i = 0; i < google.size(); ++i) {
        char c = provider[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != google[i]) return false;
    }
    return true;
}

struct Exchanged {
    std::string key;
    std::optional<std::string> token;
    std::optional<std::string> userId;
    std::optional<std::string> username;
    std::optional<std::string> keyId;
};

Exchanged exchange_code(platform::HttpClient& client, const std::string& origin, const LoginCallback& callback,
                        const std::string& verifier, const std::string& state,
                        const std::optional<std::string>& invite) {
    // The invite fields are added only when an invite is present.
    nlohmann::json body = {{"code", callback.code}, {"codeVerifier", verifier}, {"state", state}};
    if (invite) {
        body["invite_code"] = *invite;
        body["register_source"] = kRegisterSource;
    }
    const platform::HttpRequest request = json_request("POST", origin + "/api/cli-auth/exchange", body);
    const ReadReply reply = send_or_fail(client, request, "Exchange request failed: ");
    const nlohmann::json parsed = http_json_response("Exchange", reply, FailureBody::verbatim);
    // The key may arrive under any of four names, including the access-token ones, but must still
    // pass is_service_key.
    auto key = pick_json_string(parsed, {"apiKey", "api_key", "accessToken", "access_token"});
    if (!key || !is_service_key(*key)) throw Error("Exchange response did not contain a RivuzEzeded API key.");
    return Exchanged{
        std::move(*key),
        pick_json_string(parsed, {"token", "authToken", "auth_token", "sessionToken", "session_token"}),
        pick_json_string(parsed, {"userId", "user_id"}),
        pick_json_string(parsed, {"username"}),
        pick_json_string(parsed, {"keyId", "key_id"}),
    };
}

}  // namespace

// ENCODED_LEN leaves room for a terminating NUL. For example, 16 bytes encode to 22 characters in
// a buffer of 23, which the resize brings back to 22.
std::string base64url_no_padding(std::string_view bytes) {
    constexpr int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      variant);
    text.resize(text.size() - 1);  // the terminating NUL
    return text;
}

// The raw bytes are wiped once encoded. 16 bytes give a 22-character token and 48 give 64
// characters.
std::string random_token(std::size_t bytes) {
    require_sodium();
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    std::string token = base64url_no_padding(raw);
    sodium_memzero(raw.data(), raw.size());
    return token;
}

// The challenge is the unpadded base64url form of the verifier's 32-byte SHA-256 digest, which is
// 43 characters.
std::string pkce_challenge(std::string_view verifier) {
    require_sodium();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
    return base64url_no_padding(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

bool same_secret(std::string_view a, std::string_view b) {
    require_sodium();
    // The length is no secret (ours is fixed); the bytes are compared in constant time.
    if (a.size() != b.size()) return false;
    // Two empty strings are equal without calling sodium_memcmp.
    return a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string oauth_authorize_url(std::string_view site, std::string_view state, std::string_view challenge,
                                std::string_view redirect, const std::optional<std::string>& provider,
                                const std::optional<std::string>& invite) {
    url::Url address = join_site_path(site, "/oauth/authorize");
    url::QueryPairs pairs = {
        {"state", std::string(state)},
        {"code_challenge", std::string(challenge)},
        {"redirect_uri", std::string(redirect)},
    };
    // An empty or blank provider adds nothing. Any name other than google throws here, before a
    // listener port is shown to the browser.
    if (const auto chosen = non_empty_trimmed(provider)) {
        if (!is_google(*chosen)) throw Error("Unsupported OAuth provider: " + *chosen);
        pairs.emplace_back("provider", "google");
        pairs.emplace_back("auto_authorize", "1");
    }
    if (const auto code = validate_invite_code(invite)) {
        pairs.emplace_back("invite_code", *code);
        pairs.emplace_back("register_source", std::string(kRegisterSource));
    }
    // The pairs go in as listed: state, challenge and redirect, then the provider pair, then the
    // invite pair.
    address.append_query_pairs(pairs);
    return address.serialize();
}

LoginResult login_with_velto_router(const LoginWithRouterArgs& args, const BrowserLoginContext& context) {
    const std::string site = normalize_site_url(args.siteUrl);
    const std::string origin = site_to_api_origin(site);
    const std::optional<std::string> invite = validate_invite_code(args.inviteCode);
    // With no timeoutMs, kDefaultLoginTimeoutMs applies.
    const std::uint64_t timeout_ms = args.timeoutMs.value_or(kDefaultLoginTimeoutMs);

    // The state is 16 random bytes (22 characters) and the verifier 48 bytes (64 characters).
    const std::string state = random_token(16);
    std::string verifier = random_token(48);
    const std::string challenge = pkce_challenge(verifier);

    // The listener lives only while we wait: its port is released on every way out of this block.
    LoginCallback callback;
    {
        std::unique_ptr<platform::LoopbackListener> listener;
        try {
            listener = context.listen();
        } catch (const platform::SocketError& error) {
            throw Error(std::string("Could not allocate local callback port: ") + error.what());
        }
        // The port is read in its own step so that its failure gets its own text.
        std::uint16_t port = 0;
        try {
            port = listener->port();
        } catch (const platform::SocketError& error) {
            throw Error(std::string("Could not read local callback port: ") + error.what());
        }
        const std::string redirect = "http://127.0.0.1:" + std::to_string(port) + "/callback";
        const std::string authorize = oauth_authorize_url(site, state, challenge, redirect, args.authProvider, invite);
        context.browser.open_in_browser(authorize);

        // The deadline starts after open_in_browser returns, so the time spent opening the browser
        // does not count against the timeout.
        const auto deadline = deadline_after(std::chrono::steady_clock::now(), timeout_ms);
        auto received = login_callback_server(*listener, deadline);
        // An empty result means the deadline passed without a callback.
        if (!received) throw Error("Timed out waiting for browser login callback.");
        callback = std::move(*received);
    }
    // Before anything is sent: a callback of an earlier or foreign attempt carries another state.
    if (!same_secret(callback.state, state)) throw Error("OAuth state mismatch.");

    const auto client = build_auth_http_client(context.http, context.limits);
    const Exchanged exchanged = exchange_code(*client, origin, callback, verifier, state, invite);
    // The verifier is wiped once the exchange has used it.
    sodium_memzero(verifier.data(), verifier.size());

    // The key from the exchange, not the user's session, is the bearer for issuing the wallet key.
    const IssuedApiKey issued = issue_api_key(*client, origin, exchanged.key, unix_seconds_string(context.clock));

    LoginResult result;
    result.apiKey = issued.apiKey;
    // The token comes from the callback first, then the exchange's token, and otherwise the
    // exchanged key itself.
    result.authToken = callback.authToken ? callback.authToken : exchanged.token ? exchanged.token : exchanged.key;
    // The issue's userId and keyId take precedence over the exchange's.
    result.userId = issued.userId ? issued.userId : exchanged.userId;
    result.username = exchanged.username;
    result.keyId = issued.keyId ? issued.keyId : exchanged.keyId;
    result.billingMode = issued.billingMode;
    return result;
}

}  // namespace velto::account
