#include "account/service_http.hpp"

#include "account/reply_readers.hpp"
#include "shell/error.hpp"

namespace velto::account {
namespace {

class WholeBodyReader final : public platform::HttpReplyReader {
public:
    void on_status(int) override {}
    bool on_body(std::string_view chunk) override {
        bytes.append(chunk);
        return true;
    }
    std::string bytes;
};

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string without_trailing_slashes(std::string_view text) {
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return std::string(text);
}

// The part of an absolute http(s) address before its path, query or fragment: scheme, user
// information, host and port. Empty when the text is not such an address.
std::string_view authority_prefix(std::string_view url, std::size_t& authority_start) {
    const std::string lowered = lower_ascii(url.substr(0, 8));
    if (lowered.rfind("http://", 0) == 0) {
        authority_start = 7;
    } else if (lowered.rfind("https://", 0) == 0) {
        authority_start = 8;
    } else {
        return {};
    }
    std::size_t end = url.find_first_of("/?#\\", authority_start);
    if (end == std::string_view::npos) end = url.size();
    return url.substr(0, end);
}

}  // namespace

std::unique_ptr<platform::HttpClient> build_auth_http_client(platform::HttpClientFactory& factory,
                                                             const platform::HttpLimits& limits) {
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
    request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return request;
}

void add_bearer(platform::HttpRequest& request, std::string_view token) {
    request.headers.push_back({"authorization", "Bearer " + std::string(token)});
}

std::string site_origin_header(std::string_view site) {
    // TODO(url): switch to the shared URL parser's serialisation once it is on main; this keeps
    // scheme, user information, host and port as written.
    std::size_t start = 0;
    const std::string_view prefix = authority_prefix(site, start);
    if (prefix.empty() || prefix.size() == start) return without_trailing_slashes(site);
    return without_trailing_slashes(prefix);
}

void add_site_headers(platform::HttpRequest& request, std::string_view site) {
    request.headers.push_back({"accept", "application/json"});
    request.headers.push_back({"origin", site_origin_header(site)});
    request.headers.push_back({"referer", std::string(site) + "/"});
}

void check_request_address(std::string_view url) {
    std::size_t start = 0;
    const std::string_view prefix = authority_prefix(url, start);
    std::string_view host = prefix.size() > start ? prefix.substr(start) : std::string_view();
    const std::size_t at = host.rfind('@');
    if (at != std::string_view::npos) host.remove_prefix(at + 1);
    if (!host.empty() && host.front() != '[') host = host.substr(0, host.find(':'));
    if (host.empty()) {
        // Never echo the address: it may carry user information.
        throw platform::HttpError("builder error: relative URL without a base or empty host",
                                  {"only absolute http and https addresses with a host can be requested"});
    }
}

ReadReply send_and_read(platform::HttpClient& client, const platform::HttpRequest& request) {
    check_request_address(request.url);
    WholeBodyReader reader;
    platform::HttpExchange exchange = client.send(request, reader);
    ReadReply reply;
    reply.status = exchange.status;
    if (exchange.body_error) {
        reply.read_error = std::move(exchange.body_error);
    } else {
        reply.body = utf8_lossy(reader.bytes);
    }
    return reply;
}

std::string json_error_text(const nlohmann::json::parse_error& error) {
    // nlohmann prefixes "[json.exception.parse_error.101] "; the rest names line and column.
    std::string text = error.what();
    const std::size_t close = text.find("] ");
    if (text.rfind("[json.exception.", 0) == 0 && close != std::string::npos) text.erase(0, close + 2);
    return text;
}

nlohmann::json http_json_response(std::string_view label, const ReadReply& reply) {
    if (!reply.success()) {
        throw Error(std::string(label) + " failed with HTTP " + std::to_string(reply.status) + ": " +
                    error_message_from_body(reply.body));
    }
    try {
        return nlohmann::json::parse(reply.body);
    } catch (const nlohmann::json::parse_error& error) {
        throw Error(std::string(label) + " response was not valid JSON: " + json_error_text(error));
    }
}

std::string error_chain_text(const platform::HttpError& error) {
    std::string text = error.what();
    for (const std::string& cause : error.causes()) {
        if (!cause.empty() && text.find(cause) == std::string::npos) text += ": " + cause;
    }
    return text;
}

}  // namespace velto::account
