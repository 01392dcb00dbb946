/*
 * Tests the track_telemetry_event command against the scripted fake service of ServiceCommandTest.
 * The payload is posted as JSON to a fixed path on the site, with the site's origin and referer
 * headers and no authorization. A success status answers null without waiting for the body. Other
 * statuses fail with the code and the start of the body, and a refused or unreachable site fails
 * without echoing the payload.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "account/service_http.hpp"
#include "support/service_command_fixture.hpp"

namespace velto::account {
namespace {

using nlohmann::json;
using test::ScriptedReply;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class Telemetry : public test::ServiceCommandTest {
protected:
    // Uses the fixture's site unless another address is given, and returns the command's answer as
    // text.
    std::string track(const json& payload, const std::string& at = "") {
        return run("track_telemetry_event", {{"siteUrl", at.empty() ? site : at}, {"payload", payload}});
    }
    static constexpr const char* kPath = "/api/v1/telemetry/events";
};

TEST_F(Telemetry, PostsThePayloadAsItStandsWithTheSiteHeadersOnly) {
    service.on("POST", kPath, ScriptedReply::text(204, ""));
    // The site address carries a path, query, fragment and trailing space, yet the origin and
    // referer headers come from the normalised site alone and the request has no query. The body
    // is the payload reserialised, with object keys in sorted order as nlohmann::json keeps them.
    EXPECT_EQ(track({{"name", "app_open"}, {"props", {{"b", 2}, {"a", "x"}}}, {"at", 1.5}}, site + "/?from=page#top "),
              "null");
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, kPath);
    EXPECT_EQ(r.query, "");
    EXPECT_EQ(r.body, R"({"at":1.5,"name":"app_open","props":{"a":"x","b":2}})");
    EXPECT_EQ(r.header("content-type"), "application/json");
    EXPECT_EQ(r.header("accept"), "application/json");
    EXPECT_EQ(r.header("origin"), site);
    EXPECT_EQ(r.header("referer"), site + "/");
    EXPECT_EQ(r.header("user-agent"), kUserAgent);
    EXPECT_FALSE(r.has_header("authorization"));
}

TEST_F(Telemetry, AnyJsonValueIsABody) {
    service.on("POST", kPath, ScriptedReply::text(200, "not json at all"));
    const std::pair<json, std::string> cases[] = {
        {"text", "\"text\""}, {42, "42"}, {json::array({3, "a", nullptr}), R"([3,"a",null])"}, {nullptr, "null"}};
    // Strings, numbers, arrays and null each post as their JSON text. A 200 reply whose body is
    // not JSON is not an error.
    for (const auto& [payload, body] : cases) EXPECT_EQ(track(payload), "null");
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(requests[i].body, cases[i].second);
}

TEST_F(Telemetry, OtherStatusesFailWithTheFirst300Characters) {
    // The limit counts characters, not bytes. 299 letters plus "界" make 300 characters, so the 700
    // letters after it are cut. 300 three-byte characters are 900 bytes, hence substr(0, 900).
    // Short and empty bodies come through untrimmed, padding included.
    const std::string long_body = std::string(299, 'a') + "界" + std::string(700, 'b');
    std::string chinese;
    for (int i = 0; i < 400; ++i) chinese += "界";
    const std::pair<ScriptedReply, std::string> cases[] = {
        {ScriptedReply::text(500, long_body), "Telemetry failed with HTTP 500: " + std::string(299, 'a') + "界"},
        {ScriptedReply::text(503, chinese), "Telemetry failed with HTTP 503: " + chinese.substr(0, 900)},
        {ScriptedReply::text(404, ""), "Telemetry failed with HTTP 404: "},
        {ScriptedReply::text(400, "  padded  "), "Telemetry failed with HTTP 400:   padded  "},
    };
    for (const auto& [reply, text] : cases) {
        service.on("POST", kPath, reply);
        EXPECT_EQ(failure("track_telemetry_event", {{"siteUrl", site}, {"payload", {{"k", "v"}}}}), text);
    }
}

// The service may send its status and then hold the body open; a success must not wait for it (the
// held body would otherwise keep the call until the client's 20 s limit).
TEST_F(Telemetry, ASuccessStatusAnswersWithoutWaitingForTheBody) {
    ScriptedReply held = ScriptedReply::text(200, "");
    // The chunk is tied to the name "body", so the fake service holds it back until release names
    // it, leaving the status as the only thing the client can have seen.
    held.chunks = {{"late", std::chrono::milliseconds(0), "body"}};
    service.on("POST", kPath, held);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(track({{"k", "v"}}), "null");
    // Well below the client's own 20 s limit, which is what a wait for the body would take.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    // Releasing lets the held reply finish before the next scripted route replaces it.
    service.release("body");

    // A failure status still reads the body for its text.
    ScriptedReply failed = ScriptedReply::text(503, "");
    // Two chunks sent 20 ms apart appear joined in the message, so the failure text waits for the
    // whole body.
    failed.chunks = {{"busy ", std::chrono::milliseconds(0), ""}, {"now", std::chrono::milliseconds(20), ""}};
    service.on("POST", kPath, failed);
    EXPECT_EQ(failure("track_telemetry_event", {{"siteUrl", site}, {"payload", 1}}), "Telemetry failed with HTTP 503: busy now");
}

TEST_F(Telemetry, RefusedSitesSendNothingAndSendFailuresNameTheRequest) {
    // An address that does not parse gives the same site error as the other commands and sends
    // nothing. A closed site fails with a request error whose text leaves out the payload's key
    // value.
    EXPECT_EQ(failure("track_telemetry_event", {{"siteUrl", "not a url"}, {"payload", 1}}),
              "Invalid site URL: relative URL without a base");
    EXPECT_EQ(service.requests().size(), 0u);

    const std::string unreachable = closed_site();
    const std::string text =
        failure("track_telemetry_event", {{"siteUrl", unreachable}, {"payload", {{"secret", "sk-velto-x"}}}});
    EXPECT_THAT(text, StartsWith("Telemetry request failed: "));
    EXPECT_THAT(text, Not(HasSubstr("sk-velto")));
}

}  // namespace
}  // namespace velto::account
