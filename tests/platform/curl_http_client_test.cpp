#include "platform/linux/curl_http_client.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_service.hpp"
#include "support/test_tls.hpp"

namespace velto::platform {
namespace {

using test::FakeService;
using test::ScriptedReply;
using testing::HasSubstr;
using testing::Not;

struct Collected : HttpReplyReader {
    std::optional<int> status;
    std::string body;
    std::size_t stop_after = 0;  // stop once this many bytes arrived (0: read all)
    void on_status(int s) override { status = s; }
    bool on_body(std::string_view chunk) override {
        body.append(chunk);
        return stop_after == 0 || body.size() < stop_after;
    }
};

std::unique_ptr<HttpClient> client(HttpLimits limits = {}) {
    return make_http_client_factory()->create(HttpClientSettings{"VeltoTest/1", limits});
}

std::string send_error(HttpClient& http, const HttpRequest& request) {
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

TEST(CurlHttpClient, SendsMethodHeadersAndBodyAndStreamsTheReply) {
    FakeService service;
    service.on("POST", "/echo", ScriptedReply::sse({"one ", "two"}));
    HttpRequest request{"POST", service.origin() + "/echo?x=1", {{"content-type", "application/json"}},
                        std::string(R"({"a":1})")};
    Collected reader;
    const HttpExchange exchange = client()->send(request, reader);
    EXPECT_EQ(exchange.status, 200);
    EXPECT_FALSE(exchange.body_error);
    EXPECT_EQ(reader.status, 200);
    EXPECT_EQ(reader.body, "one two");

    ASSERT_EQ(service.requests().size(), 1u);
    const test::RecordedRequest seen = service.requests()[0];
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.path, "/echo");
    EXPECT_EQ(seen.query, "x=1");
    EXPECT_EQ(seen.header("User-Agent"), "VeltoTest/1");
    EXPECT_EQ(seen.header("content-type"), "application/json");
    EXPECT_FALSE(seen.has_header("expect"));
    EXPECT_EQ(seen.body, R"({"a":1})");
}

TEST(CurlHttpClient, OtherMethodsAndAPostWithoutBody) {
    FakeService service;
    service.on("POST", "/empty", ScriptedReply::text(204, ""));
    service.on("DELETE", "/thing", ScriptedReply::text(200, "gone"));
    Collected reader;
    EXPECT_EQ(client()->send(HttpRequest{"POST", service.origin() + "/empty", {}, std::nullopt}, reader).status, 204);
    EXPECT_EQ(client()->send(HttpRequest{"DELETE", service.origin() + "/thing", {}, std::nullopt}, reader).status, 200);
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].header("content-length"), "0");
    EXPECT_EQ(requests[1].method, "DELETE");
    EXPECT_EQ(reader.body, "gone");
}

TEST(CurlHttpClient, FollowsNoRedirect) {
    FakeService service;
    ScriptedReply redirect = ScriptedReply::text(302, "");
    redirect.headers.push_back({"Location", service.origin() + "/elsewhere"});
    service.on("GET", "/start", redirect);
    service.on("GET", "/elsewhere", ScriptedReply::text(200, "followed"));
    Collected reader;
    const HttpExchange exchange =
        client()->send(HttpRequest{"GET", service.origin() + "/start", {{"x-api-key", "k"}}, std::nullopt}, reader);
    EXPECT_EQ(exchange.status, 302);
    EXPECT_EQ(service.requests().size(), 1u);
}

TEST(CurlHttpClient, OnlyExplicitHttpAndHttpsAddressesAreSent) {
    FakeService service;
    service.on("GET", "/x", ScriptedReply::text(200, "reached"));
    const std::string port = std::to_string(service.port());
    auto http = client();
    for (const std::string& url : {"127.0.0.1:" + port + "/x", std::string("file:///etc/hostname"), "ftp://127.0.0.1:" + port + "/x",
                                  std::string(), "//127.0.0.1:" + port + "/x"}) {
        EXPECT_THAT(send_error(*http, HttpRequest{"GET", url, {}, std::nullopt}),
                    HasSubstr("invalid request address"))
            << url;
    }
    EXPECT_EQ(service.requests().size(), 0u);
    EXPECT_EQ(send_error(*http, HttpRequest{"GET", "HTTP://127.0.0.1:" + port + "/x", {}, std::nullopt}), "sent");
}

TEST(CurlHttpClient, RefusesALineBreakInAHeaderValue) {
    FakeService service;
    service.on("GET", "/x", ScriptedReply::text(200, ""));
    const std::string text = send_error(
        *client(), HttpRequest{"GET", service.origin() + "/x", {{"authorization", "Bearer k\r\nx-admin: 1"}}, {}});
    EXPECT_THAT(text, HasSubstr("invalid header value"));
    EXPECT_THAT(text, Not(HasSubstr("Bearer")));
    EXPECT_EQ(service.requests().size(), 0u);
}

TEST(CurlHttpClient, StoppingEarlyIsSuccess) {
    FakeService service;
    ScriptedReply endless = ScriptedReply::sse({"first", "second"});
    endless.chunks[1].hold = "never";
    service.on("GET", "/stream", endless);
    Collected reader;
    reader.stop_after = 1;
    const HttpExchange exchange = client()->send(HttpRequest{"GET", service.origin() + "/stream", {}, {}}, reader);
    EXPECT_EQ(exchange.status, 200);
    EXPECT_FALSE(exchange.body_error);
    EXPECT_EQ(reader.body, "first");
}

TEST(CurlHttpClient, SendFailureAndBodyFailureAreKeptApart) {
    FakeService service;
    ScriptedReply dropped = ScriptedReply::sse({"partial"});
    dropped.drop_after_chunks = true;
    service.on("GET", "/drop", dropped);
    ScriptedReply held_stream = ScriptedReply::sse({"partial", "rest"});
    held_stream.chunks[1].hold = "never";
    service.on("GET", "/stall", held_stream);
    ScriptedReply held_status = ScriptedReply::text(200, "late");
    held_status.hold = "never";
    service.on("GET", "/silent", held_status);
    auto http = client(HttpLimits{std::chrono::milliseconds(2000), std::chrono::milliseconds(300)});

    Collected reader;
    HttpExchange exchange = http->send(HttpRequest{"GET", service.origin() + "/drop", {}, {}}, reader);
    EXPECT_EQ(exchange.status, 200);
    ASSERT_TRUE(exchange.body_error);
    EXPECT_THAT(exchange.body_error->what(), HasSubstr("error reading response body for url (" + service.origin()));

    Collected stalled;
    exchange = http->send(HttpRequest{"GET", service.origin() + "/stall", {}, {}}, stalled);
    EXPECT_EQ(exchange.status, 200);
    ASSERT_TRUE(exchange.body_error);
    EXPECT_THAT(exchange.body_error->what(), HasSubstr("response body timed out"));
    EXPECT_EQ(stalled.body, "partial");

    EXPECT_THAT(send_error(*http, HttpRequest{"GET", service.origin() + "/silent", {}, {}}),
                HasSubstr("request timed out for url (" + service.origin() + "/silent)"));
}

TEST(CurlHttpClient, ErrorTextsCarryNoUserInformationOrHeaderValue) {
    int closed_port = 0;
    {
        FakeService gone;
        closed_port = gone.port();
    }
    const std::string text = send_error(
        *client(), HttpRequest{"GET", "http://someone:hunter22@127.0.0.1:" + std::to_string(closed_port) + "/x",
                               {{"authorization", "Bearer sk-velto-secret"}}, {}});
    EXPECT_THAT(text, HasSubstr("connection failed for url (http://127.0.0.1:" + std::to_string(closed_port) + "/x)"));
    EXPECT_THAT(text, Not(HasSubstr("hunter22")));
    EXPECT_THAT(text, Not(HasSubstr("someone")));
    EXPECT_THAT(text, Not(HasSubstr("sk-velto-secret")));
}

TEST(CompiledInRoots, HoldTheDebianBundle) {
    const std::string_view roots = compiled_in_root_certificates();
    std::size_t count = 0;
    for (std::size_t at = roots.find("BEGIN CERTIFICATE"); at != std::string_view::npos;
         at = roots.find("BEGIN CERTIFICATE", at + 1)) {
        ++count;
    }
    EXPECT_GT(count, 100u);
}

// The server's CA is trusted by the system's TLS library here (SSL_CERT_FILE and SSL_CERT_DIR point
// at it) but is not in the compiled-in list: the connection must be refused. The same server is
// accepted by a client given that CA, so the refusal is the root list's doing.
TEST(CurlHttpClientTls, TrustsOnlyTheCompiledInRoots) {
    test::ThrowawayCertificates certificates;
    FakeService service(certificates.server_files());
    service.on("GET", "/tls", ScriptedReply::text(200, "secure"));
    const std::string url = service.origin() + "/tls";

    Collected reader;
    auto trusting = make_curl_http_client_factory(certificates.ca_certificate_pem())->create({"VeltoTest/1", {}});
    EXPECT_EQ(trusting->send(HttpRequest{"GET", url, {}, {}}, reader).status, 200);
    EXPECT_EQ(reader.body, "secure");

    setenv("SSL_CERT_FILE", certificates.ca_certificate().c_str(), 1);
    setenv("SSL_CERT_DIR", certificates.folder().c_str(), 1);
    setenv("CURL_CA_BUNDLE", certificates.ca_certificate().c_str(), 1);
    const std::string refused = send_error(*client(), HttpRequest{"GET", url, {}, {}});
    unsetenv("SSL_CERT_FILE");
    unsetenv("SSL_CERT_DIR");
    unsetenv("CURL_CA_BUNDLE");
    EXPECT_THAT(refused, HasSubstr("secure connection refused for url (" + url + ")"));
    EXPECT_EQ(service.requests().size(), 1u);
}

}  // namespace
}  // namespace velto::platform
