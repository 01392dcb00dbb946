#pragma once
// The browser login's callback responder: a minimal HTTP/1.1 server on the loopback listener that
// answers cross-origin preflights, takes the first other request as the callback, shows the browser a
// confirmation page and hands over code, state and session token. One read per request; headers are
// never parsed.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/loopback_listener.hpp"

namespace velto::account {

struct LoginCallback {
    std::string code;
    std::string state;
    std::optional<std::string> authToken;
};

// The exact replies (byte for byte; the callback page carries no Content-Length: closing ends it).
extern const std::string_view kPreflightReply;
extern const std::string_view kCallbackReply;
inline constexpr std::size_t kCallbackReadLimit = 8192;

// Serves `listener` until the callback has been handled. nullopt when the deadline passed first
// (whatever was pending is abandoned). Failures: "Login callback failed: {}", "Login callback read
// failed: {}", "Login callback request was malformed.", "Login callback URL was malformed: {}",
// "Login callback is missing code or state.".
std::optional<LoginCallback> login_callback_server(platform::LoopbackListener& listener,
                                                   platform::Deadline deadline);

}  // namespace velto::account
