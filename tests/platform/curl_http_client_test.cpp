#include "platform/curl_http_client.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/http_client_test_readers.hpp"
#include "support/fake_service.hpp"

namespace velto::platform {
namespace {

using test::FakeService;
using test::ScriptedReply;
using testing::HasSubstr;
using testing::Not;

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

}  // namespace
}  // namespace velto::platform
