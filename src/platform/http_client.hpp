#pragma once
// A small HTTP client for the routing service: one request at a time, the reply streamed to a reader
// as it arrives. The backend checks server certificates against the compiled-in root list only, never
// the system store, follows no redirect (a redirect would resend our keys to another host) and speaks
// only http and https. "Could not be sent" (no reply status) and "reading the body failed" (status
// known) are kept apart, because callers report them differently.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace velto::platform {

struct HttpHeader {
    std::string name;
    std::string value;
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<HttpHeader> headers;
    std::optional<std::string> body;  // sent byte for byte; the caller sets the content type
};

struct HttpLimits {
    std::chrono::milliseconds connect{8000};  // establishing the connection
    std::chrono::milliseconds total{20000};   // from the start of connecting to the end of the body
};

struct HttpClientSettings {
    std::string user_agent;
    HttpLimits limits;
};

// A request failure: what() is the one-line description (its kind and the request address, without
// user information); causes() are the underlying descriptions, outermost first. Neither ever holds a
// header value or a body.
class HttpError : public Error {
public:
    HttpError(const std::string& description, std::vector<std::string> causes)
        : Error(description), causes_(std::move(causes)) {}
    const std::vector<std::string>& causes() const { return causes_; }

private:
    std::vector<std::string> causes_;
};

// Receives one reply. on_status comes once, as soon as the reply's head has arrived and before the
// first body chunk.
class HttpReplyReader {
public:
    virtual ~HttpReplyReader() = default;
    virtual void on_status(int status) = 0;
    // Asked right after on_status: false ends the exchange there, successfully, without waiting for a
    // body that the caller has no use for (a service may hold it open).
    virtual bool wants_body(int /*status*/) { return true; }
    // Asked next when the reply's head declares its length (Content-Length), before any of the body
    // is read: false ends the exchange there, as above (a body too large to take is never fetched).
    virtual bool accepts_declared_length(std::uint64_t /*bytes*/) { return true; }
    // Returns false to stop reading: the rest of the body is dropped and the exchange still succeeds.
    virtual bool on_body(std::string_view chunk) = 0;
};

struct HttpExchange {
    int status = 0;
    std::optional<HttpError> body_error;  // the status arrived but reading the body failed
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // Throws HttpError when the request cannot be sent or no reply status arrives (an address that
    // is not absolute http or https, a header value with a line break, refused or timed-out
    // connections, a refused certificate).
    virtual HttpExchange send(const HttpRequest& request, HttpReplyReader& reader) = 0;
};

class HttpClientFactory {
public:
    virtual ~HttpClientFactory() = default;
    // Throws Error with the backend's own description when no client can be built.
    virtual std::unique_ptr<HttpClient> create(const HttpClientSettings& settings) = 0;
};

// The platform's backend with the compiled-in root certificates.
std::unique_ptr<HttpClientFactory> make_http_client_factory();

// The compiled-in root certificates (PEM), generated at build time.
std::string_view compiled_in_root_certificates();

}  // namespace velto::platform
