/*
 * Answers the browser's requests on the loopback listener during login. Each accepted connection's
 * head is read up to its blank line, its first line is split into method and target, and the
 * target's query is searched for code, state and session token. An OPTIONS request gets the
 * preflight reply, and the loop waits for the next connection. Any other request gets the
 * confirmation page and its connection is closed; its values are then returned, or an error is
 * raised when code or state is missing.
 */
#include "account/login_callback.hpp"

#include "base/ascii_text.hpp"
#include "base/error.hpp"
#include "base/url.hpp"
#include "base/utf8.hpp"

namespace velto::account {

const std::string_view kPreflightReply =
    "HTTP/1.1 204 No Content\r\n"
    "Access-Control-Allow-Origin: *\r\n"
    "Access-Control-Allow-Methods: GET, OPTIONS\r\n"
    "Access-Control-Allow-Headers: content-type, authorization\r\n"
    "Access-Control-Allow-Private-Network: true\r\n"
    "Vary: Origin\r\n"
    "Content-Length: 0\r\n"
    "Connection: close\r\n"
    "\r\n";

const std::string_view kCallbackReply =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/html; charset=utf-8\r\n"
    "Access-Control-Allow-Origin: *\r\n"
    "Access-Control-Allow-Private-Network: true\r\n"
    "Vary: Origin\r\n"
    "Connection: close\r\n"
    "\r\n"
    "<h1>RivuzEzeded connected</h1><p>You can close this window.</p>";

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

struct RequestLine {
    std::string method;
    std::string target;
};

// The first two words of the first line; nullopt when either is missing.
std::optional<RequestLine> request_line(std::string_view text) {
    // Only the first line counts, and with no newline the whole text is that line. For "GET
    // /cb?code=a HTTP/1.1\r\n" the words are "GET" and "/cb?code=a".
    std::string_view line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view words[2];
    std::size_t found = 0;
    std::size_t at = 0;
    // Words are runs of non-space characters, and a third word, such as the HTTP version, is never
    // read.
    while (found < 2) {
        while (at < line.size() && is_space(line[at])) ++at;
        if (at == line.size()) break;
        const std::size_t start = at;
        while (at < line.size() && !is_space(line[at])) ++at;
        words[found++] = line.substr(start, at - start);
    }
    if (found < 2) return std::nullopt;
    return RequestLine{std::string(words[0]), std::string(words[1])};
}

void take_values(const url::QueryPairs& pairs, CallbackRequest& values) {
    for (const auto& [name, value] : pairs) {
        // The first value of each name wins, so a repeated "code" keeps its first value.
        // "auth_token" and "authToken" share one slot, filled by whichever comes first.
        if (name == "code" && !values.code) values.code = value;
        else if (name == "state" && !values.state) values.state = value;
        else if ((name == "auth_token" || name == "authToken") && !values.authToken) values.authToken = value;
    }
}

bool head_is_complete(std::string_view bytes) {
    // A bare "\n\n" also ends the head, for peers that send no carriage returns.
    return bytes.find("\r\n\r\n") != std::string_view::npos || bytes.find("\n\n") != std::string_view::npos;
}

}  // namespace

CallbackRequest read_callback_request(std::string_view head) {
    // Lossy decoding lets bytes that are not UTF-8 still yield a line to split.
    const std::string text = velto::utf8_lossy(head);
    const auto line = request_line(text);
    if (!line) throw Error("Login callback request was malformed.");
    CallbackRequest request;
    if (equals_ignoring_ascii_case(line->method, "OPTIONS")) {
        request.preflight = true;
        return request;
    }
    // The target is a path with a query, so a fixed loopback origin is put before it to make an
    // absolute URL the parser accepts.
    const auto parsed = url::Url::parse("http://127.0.0.1" + line->target);
    if (!parsed) throw Error("Login callback URL was malformed: " + parsed.error);
    take_values(parsed.url->query_pairs(), request);
    return request;
}

std::optional<std::string> read_request_head(platform::LoopbackConnection& connection, std::size_t limit,
                                             platform::Deadline deadline) {
    std::string head;
    while (head.size() < limit && !head_is_complete(head)) {
        // Each read asks for no more than the room left, so the head never exceeds limit. At the
        // limit without a blank line, the partial head is returned.
        std::optional<std::string> more = connection.read_once(limit - head.size(), deadline);
        if (!more) return std::nullopt;
        if (more->empty()) break;  // the peer has sent all it will
        head += *more;
    }
    return head;
}

std::optional<LoginCallback> login_callback_server(platform::LoopbackListener& listener,
                                                   platform::Deadline deadline) {
    while (true) {
        std::unique_ptr<platform::LoopbackConnection> connection;
        try {
            connection = listener.accept(deadline);
        } catch (const platform::SocketError& error) {
            throw Error(std::string("Login callback failed: ") + error.what());
        }
        if (!connection) return std::nullopt;

        std::optional<std::string> bytes;
        try {
            bytes = read_request_head(*connection, kCallbackHeadLimit, deadline);
        } catch (const platform::SocketError& error) {
            throw Error(std::string("Login callback read failed: ") + error.what());
        }
        if (!bytes) return std::nullopt;

        const CallbackRequest values = read_callback_request(*bytes);
        if (values.preflight) {
            // Only a timed-out write ends the login here; any other outcome still moves on to the
            // next connection.
            if (connection->write_all(kPreflightReply, deadline) == platform::WriteOutcome::TimedOut)
                return std::nullopt;
            continue;  // the connection closes here; the callback comes on the next one
        }

        // The browser gets its page whatever the query held; a write failure means only that it left.
        if (connection->write_all(kCallbackReply, deadline) == platform::WriteOutcome::TimedOut) return std::nullopt;
        // Closing before the check means the browser has its page even when the request then
        // fails.
        connection.reset();

        if (!values.code || !values.state) throw Error("Login callback is missing code or state.");
        return LoginCallback{*values.code, *values.state, values.authToken};
    }
}

}  // namespace velto::account
