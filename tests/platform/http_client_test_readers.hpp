/*
 * Test helpers: Collected keeps a reply's status and body, client builds an HTTP client from the
 * factory with a fixed agent name, and send_error turns a thrown HttpError and its causes into one
 * line of text, or "sent" when nothing is thrown.
 */
#pragma once
// What the HTTP client tests read replies with.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http_client.hpp"

namespace velto::platform {

struct Collected : HttpReplyReader {
    std::optional<int> status;
    std::string body;
    std::size_t stop_after = 0;  // stop once this many bytes arrived (0: read all)
    void on_status(int s) override { status = s; }
    bool on_body(std::string_view chunk) override {
        body.append(chunk);
        // Returns false once the body reaches stop_after: with 5, a 3-byte chunk gives true (3 <
        // 5) and a following 4-byte chunk gives false (7).
        return stop_after == 0 || body.size() < stop_after;
    }
};

inline std::unique_ptr<HttpClient> client(HttpLimits limits = {}) {
    return make_http_client_factory()->create(HttpClientSettings{"VeltoTest/1", limits});
}

inline std::string send_error(HttpClient& http, const HttpRequest& request) {
    Collected reader;
    try {
        http.send(request, reader);
    } catch (const HttpError& error) {
        std::string text = error.what();
        for (const std::string& cause : error.causes()) text += " | " + cause;
        return text;
    }
    return "sent";
}

}  // namespace velto::platform
