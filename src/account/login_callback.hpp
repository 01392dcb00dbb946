#pragma once
// The browser login's callback responder: a minimal HTTP/1.1 server on the loopback listener that
// answers cross-origin preflights, takes the first other request as the callback, shows the browser a
// confirmation page and hands over code, state and session token. A request's head is read until its
// blank line (a browser may send it in several segments), bounded in size and by the login's
// deadline; headers are never parsed.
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
inline constexpr std::size_t kCallbackHeadLimit = 16 * 1024;

// What one request head asks for: a cross-origin preflight, or the callback with what its query
// holds (the first of each name). Throws Error "Login callback request was malformed." (no method
// and target on the first line) or "Login callback URL was malformed: {}".
struct CallbackRequest {
    bool preflight = false;
    std::optional<std::string> code;
    std::optional<std::string> state;
    std::optional<std::string> authToken;
};
CallbackRequest read_callback_request(std::string_view head);

// Reads a request head until its blank line, the peer's end, or `limit` bytes, whichever comes first;
// nullopt when the deadline passed first. Throws platform::SocketError.
std::optional<std::string> read_request_head(platform::LoopbackConnection& connection, std::size_t limit,
                                             platform::Deadline deadline);

// Serves `listener` until the callback has been handled. nullopt when the deadline passed first
// (whatever was pending is abandoned). Failures: "Login callback failed: {}", "Login callback read
// failed: {}", "Login callback request was malformed.", "Login callback URL was malformed: {}",
// "Login callback is missing code or state.".
std::optional<LoginCallback> login_callback_server(platform::LoopbackListener& listener,
                                                   platform::Deadline deadline);

}  // namespace velto::account
