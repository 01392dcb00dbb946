#pragma once
// The service client's request conventions: one HTTP client per command, built with our user agent
// and time limits; JSON bodies compact with keys in ascending byte order; the site headers; reading a
// reply whole; and the shared failure texts.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/http_client.hpp"

namespace velto::account {

inline constexpr std::string_view kUserAgent = "Mozilla/5.0 RivuzEzededDesktop/0.1.3";

// "Could not build auth HTTP client: {}" when the backend cannot build one.
std::unique_ptr<platform::HttpClient> build_auth_http_client(platform::HttpClientFactory& factory,
                                                             const platform::HttpLimits& limits = {});

// A request with a compact JSON body ("application/json"); nlohmann's objects keep their keys in
// ascending byte order, whatever order they were added in.
platform::HttpRequest json_request(std::string method, std::string url, const nlohmann::json& body);
void add_bearer(platform::HttpRequest& request, std::string_view token);

// accept, origin and referer for the site address `site`.
void add_site_headers(platform::HttpRequest& request, std::string_view site);

// The origin named in the site headers: the site address without path, query and fragment, with
// its trailing "/" removed; an address that does not parse gives itself without trailing "/".
std::string site_origin_header(std::string_view site);

// A reply read whole. `body` is UTF-8 with invalid sequences replaced; when reading failed it is empty.
struct ReadReply {
    int status = 0;
    std::string body;
    std::optional<platform::HttpError> read_error;
    bool success() const { return status >= 200 && status <= 299; }
};

// Which bodies a caller reads: every one, or only those of replies outside 200 to 299 (the exchange
// ends as soon as a success status arrives).
enum class BodyWanted { always, on_failure };

// Sends and reads the whole body. Throws platform::HttpError when the request cannot be sent
// (an address that our URL check refuses included).
ReadReply send_and_read(platform::HttpClient& client, const platform::HttpRequest& request,
                        BodyWanted wanted = BodyWanted::always);

// send_and_read; a request that cannot be sent fails with "{failure_prefix}{the client's one line}".
ReadReply send_or_fail(platform::HttpClient& client, const platform::HttpRequest& request,
                       std::string_view failure_prefix, BodyWanted wanted = BodyWanted::always);

// How a failure status quotes the reply: the message the service put in its body, or the body as
// received, cut at 500 characters (not trimmed, not searched).
enum class FailureBody { message, verbatim };

// The body as JSON, or "{label} failed with HTTP {status}: {the quote}" or
// "{label} response was not valid JSON: {error}".
nlohmann::json http_json_response(std::string_view label, const ReadReply& reply,
                                  FailureBody quote = FailureBody::message);

// The failure's description followed by each underlying cause not already in the text.
std::string error_chain_text(const platform::HttpError& error);

// The JSON reader's own description of a failure to read a reply: a syntax error (naming line and
// column) or a number too large for a double.
std::string json_error_text(const nlohmann::json::exception& error);

// The address as our URL parser writes it, so that the client sends what the parser understood;
// anything but an absolute http or https address with a host throws platform::HttpError.
std::string checked_request_address(std::string_view address);

}  // namespace velto::account
