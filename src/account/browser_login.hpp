#pragma once
// The browser login: the site's authorization page opens in the default browser, the browser comes
// back to a loopback listener with a code, and the code is exchanged with the PKCE verifier (S256)
// for an API key, which then asks the service for the account's wallet key.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/records.hpp"
#include "platform/browser_opener.hpp"
#include "platform/environment.hpp"
#include "platform/http_client.hpp"
#include "platform/loopback_listener.hpp"

namespace velto::account {

inline constexpr std::uint64_t kDefaultLoginTimeoutMs = 120000;
inline constexpr std::string_view kRegisterSource = "zovadezadez-edizuzo";

// base64url (RFC 4648 URL-safe alphabet) without "=" padding.
std::string base64url_no_padding(std::string_view bytes);
// `bytes` bytes from the system's secure random source, base64url without padding.
std::string random_token(std::size_t bytes);
// base64url without padding of the SHA-256 of the verifier's characters.
std::string pkce_challenge(std::string_view verifier);
// Equal texts, compared in time that does not depend on where they differ.
bool same_secret(std::string_view a, std::string_view b);


// The site's "/oauth/authorize" with state, code_challenge, redirect_uri, then provider and
// auto_authorize for "google", then invite_code and register_source. "Unsupported OAuth provider: {}".
std::string oauth_authorize_url(std::string_view site, std::string_view state, std::string_view challenge,
                                std::string_view redirect, const std::optional<std::string>& provider,
                                const std::optional<std::string>& invite);

struct BrowserLoginContext {
    platform::BrowserOpener& browser;
    platform::HttpClientFactory& http;
    const platform::Clock& clock;
    platform::HttpLimits limits{};
    // Binds the callback listener; tests wrap it to watch the port.
    std::function<std::unique_ptr<platform::LoopbackListener>()> listen = platform::listen_on_loopback;
};

// The whole command. Every failure is one text; none carries a key, token, code or verifier.
LoginResult login_with_velto_router(const LoginWithRouterArgs& args, const BrowserLoginContext& context);

}  // namespace velto::account
