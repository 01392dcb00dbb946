/*
 * Sends the account service's HTTP requests and turns their replies into text and failure
 * messages. json_request, add_bearer and add_site_headers fill an HttpRequest. send_and_read
 * checks its address, sends it through a WholeBodyReader and returns a ReadReply. send_or_fail and
 * http_json_response turn send failures and non-2xx or non-JSON replies into velto::Error with
 * wording the caller chooses. checked_request_address never quotes the address in its errors, and
 * json_error_text drops the parser's echo of the input.
 */
#include "account/service_http.hpp"

#include "account/reply_readers.hpp"
#include "base/error.hpp"
#include "base/url.hpp"

namespace velto::account {
namespace {

// Collects the whole body in `bytes`. With on_failure, wants_body declines the body of a 2xx
// reply, so `bytes` stays empty for it. on_body always returns true, so reading never stops early.
class WholeBodyReader final : public platform::HttpReplyReader {
public:
    explicit WholeBodyReader(BodyWanted wanted) : wanted_(wanted) {}
    void on_status(int) override {}
    bool wants_body(int status) override {
        return wanted_ == BodyWanted::always || status < 200 || status > 299;
    }
    bool on_body(std::string_view chunk) override {
        bytes.append(chunk);
        return true;
    }
    std::string bytes;

private:
    BodyWanted wanted_;
};

std::string without_trailing_slashes(std::string_view text) {
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return std::string(text);
}

}  // namespace

std::unique_ptr<platform::HttpClient> build_auth_http_client(platform::HttpClientFactory& factory,
                                                             const platform::HttpLimits& limits) {
    // Any std::exception the backend throws while creating the client is rewrapped as velto::Error
    // with this prefix, so callers handle a single kind of failure.
    try {
        return factory.create(platform::HttpClientSettings{std::string(kUserAgent), limits});
    } catch (const std::exception& error) {
        throw Error(std::string("Could not build auth HTTP client: ") + error.what());
    }
}

platform::HttpRequest json_request(std::string method, std::string url, const nlohmann::json& body) {
    platform::HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.headers.push_back({"content-type", "application/json"});
    // Indent -1 writes one compact line. ensure_ascii false keeps non-ASCII characters as UTF-8.
    // error_handler_t::replace writes U+FFFD for invalid UTF-8 instead of throwing.
    request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return request;
}

void add_bearer(platform::HttpRequest& request, std::string_view token) {
    request.headers.push_back({"authorization", "Bearer " + std::string(token)});
}

std::string site_origin_header(std::string_view site) {
    url::ParseResult parsed = url::Url::parse(site);
    // A site that does not parse is used as written, minus its trailing slashes.
    if (!parsed) return without_trailing_slashes(site);
    url::Url& origin = *parsed.url;
    origin.set_path("");
    origin.set_query(std::nullopt);
    origin.set_fragment(std::nullopt);
    return without_trailing_slashes(origin.serialize());
}

void add_site_headers(platform::HttpRequest& request, std::string_view site) {
    request.headers.push_back({"accept", "application/json"});
    request.headers.push_back({"origin", site_origin_header(site)});
    // The referer is the site text as passed plus "/", not the parsed origin, so a path in the
    // site stays in the referer.
    request.headers.push_back({"referer", std::string(site) + "/"});
}

std::string checked_request_address(std::string_view address) {
    // Never echo the address in these texts: it may carry user information.
    const url::ParseResult parsed = url::Url::parse(address);
    if (!parsed) {
        throw platform::HttpError("invalid request address: " + parsed.error,
                                  {"only absolute http and https addresses can be requested"});
    }
    const std::string& scheme = parsed.url->scheme();
    // A missing or empty host fails the same way as a wrong scheme; only the scheme, never the
    // address, is quoted.
    if ((scheme != "http" && scheme != "https") || !parsed.url->host() || parsed.url->host()->empty()) {
        throw platform::HttpError("invalid request address: scheme " + scheme + " is not http or https",
                                  {"only absolute http and https addresses can be requested"});
    }
    // send_and_read puts this serialised form, not the input, into the request.
    return parsed.url->serialize();
}

ReadReply send_and_read(platform::HttpClient& client, const platform::HttpRequest& request, BodyWanted wanted) {
    // Working on a copy leaves the caller's request, and its url, untouched.
    platform::HttpRequest checked = request;
    checked.url = checked_request_address(request.url);
    WholeBodyReader reader(wanted);
    // client.send may throw platform::HttpError; it is not caught here and reaches the caller.
    platform::HttpExchange exchange = client.send(checked, reader);
    ReadReply reply;
    reply.status = exchange.status;
    // A failed body read keeps the status, leaves body empty and passes the error on in
    // read_error.
    if (exchange.body_error) {
        reply.read_error = std::move(exchange.body_error);
    } else {
        reply.body = utf8_lossy(reader.bytes);
    }
    return reply;
}

std::string json_error_text(const nlohmann::json::exception& error) {
    // nlohmann prefixes "[json.exception.parse_error.101] "; the rest names line and column.
    std::string text = error.what();
    const std::size_t close = text.find("] ");
    if (text.rfind("[json.exception.", 0) == 0 && close != std::string::npos) text.erase(0, close + 2);
    // It then quotes the input it last read ("; last read: '...'"): a broken reply could hold a key
    // or a token there, so that part never leaves.
    const std::size_t echo = text.find("; last read:");
    if (echo != std::string::npos) text.erase(echo);
    return text;
}

ReadReply send_or_fail(platform::HttpClient& client, const platform::HttpRequest& request,
                       std::string_view failure_prefix, BodyWanted wanted) {
    try {
        // Only platform::HttpError is rewrapped; any other exception leaves unchanged.
        return send_and_read(client, request, wanted);
    } catch (const platform::HttpError& error) {
        // The one-line description only: kind and address, never a header or the body.
        throw Error(std::string(failure_prefix) + error.what());
    }
}

nlohmann::json http_json_response(std::string_view label, const ReadReply& reply, FailureBody quote) {
    // Any status outside 200 to 299 fails here, before parsing. read_error is not looked at here;
    // a reply whose read failed carries an empty body.
    if (!reply.success()) {
        throw Error(std::string(label) + " failed with HTTP " + std::to_string(reply.status) + ": " +
                    (quote == FailureBody::message ? error_message_from_body(reply.body) : utf8_prefix(reply.body, 500)));
    }
    try {
        // A 2xx body that is empty or malformed throws from parse and is reported through
        // json_error_text.
        return nlohmann::json::parse(reply.body);
    } catch (const nlohmann::json::exception& error) {
        throw Error(std::string(label) + " response was not valid JSON: " + json_error_text(error));
    }
}

std::string error_chain_text(const platform::HttpError& error) {
    std::string text = error.what();
    for (const std::string& cause : error.causes()) {
        // Causes that are empty or already contained in the text are skipped. For example, "timed
        // out" with causes {"timed out", "connect failed"} gives "timed out: connect failed".
        if (!cause.empty() && text.find(cause) == std::string::npos) text += ": " + cause;
    }
    return text;
}

}  // namespace velto::account
