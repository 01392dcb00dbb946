/*
 * Tests issue_api_key, which posts a key-issue request authorized by a session token and reads the
 * issued key from the reply. The fixture builds the auth HTTP client from a real client factory,
 * scripts the POST reply on a fake service, and offers issue() with a fixed token and timestamp,
 * plus failure(), which returns the Error text. The cases cover the exact request, which reply
 * fields yield the key and how the key is checked, the billing-mode default, and the wording of
 * HTTP, JSON and send failures.
 */
#include "account/api_key.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "account/service_http.hpp"
#include "base/error.hpp"
#include "support/fake_service.hpp"

namespace velto::account {
namespace {

using nlohmann::json;
using test::FakeService;
using test::ScriptedReply;
using testing::HasSubstr;
using testing::StartsWith;

class IssueApiKey : public testing::Test {
protected:
    // The last argument is the timestamp text that ends up in the key's name.
    IssuedApiKey issue() { return issue_api_key(*client, service.origin(), "session-token", "1700000000"); }
    // Only Error is caught; "no failure" makes an unexpected success show up in the comparison.
    std::string failure() {
        try {
            issue();
        } catch (const Error& error) {
            return error.what();
        }
        return "no failure";
    }
    void reply(ScriptedReply scripted) { service.on("POST", "/admin/api-keys/issue", std::move(scripted)); }

    FakeService service;
    std::unique_ptr<platform::HttpClientFactory> factory = platform::make_http_client_factory();
    std::unique_ptr<platform::HttpClient> client = build_auth_http_client(*factory);
};

TEST_F(IssueApiKey, SendsTheIssueRequestAndReadsTheReply) {
    reply(ScriptedReply::json(200, {{"api_key", " sk-velto-issued "}, {"user_id", "u-7"}, {"keyId", "k-9"},
                                    {"billingMode", "subscription"}}));
    const IssuedApiKey key = issue();
    // The key is trimmed, and the other fields are read from their camelCase names.
    EXPECT_EQ(key.apiKey, "sk-velto-issued");
    EXPECT_EQ(key.userId, "u-7");
    EXPECT_EQ(key.keyId, "k-9");
    EXPECT_EQ(key.billingMode, "subscription");

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].header("authorization"), "Bearer session-token");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    // Unlike the account reads, this client sends no origin or referer.
    EXPECT_FALSE(requests[0].has_header("origin"));
    EXPECT_FALSE(requests[0].has_header("referer"));
    // The body keys come in a fixed order, and name joins a fixed word with the timestamp
    // argument.
    EXPECT_EQ(requests[0].body, R"({"name":"Velto 1700000000","provider":"velto","systemSlot":"zuvoredavar"})");
}

TEST_F(IssueApiKey, KeyCandidatesAndTheServiceKeyRule) {
    struct Case {
        json reply;
        std::optional<std::string> key;  // none: refused
    };
    // apiKey is tried before api_key, and only at the top level. A non-text apiKey is skipped, but
    // a blank text one ends the search, so the api_key behind it is never read. The key must start
    // with the fixed prefix: the bare prefix passes, while a shorter text fails.
    const Case cases[] = {
        {{{"apiKey", 5}, {"api_key", "sk-velto-second"}}, "sk-velto-second"},
        {{{"apiKey", "sk-velto-"}}, "sk-velto-"},  // the prefix alone passes
        {{{"data", {{"apiKey", "sk-velto-nested"}}}}, std::nullopt},
        {{{"apiKey", "sk-other-123456"}}, std::nullopt},
        {{{"apiKey", "  "}, {"api_key", "sk-velto-shadowed"}}, std::nullopt},
        {{{"apiKey", "sk-velt"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        reply(ScriptedReply::json(200, c.reply));
        if (c.key) {
            EXPECT_EQ(issue().apiKey, *c.key) << c.reply;
        } else {
            EXPECT_EQ(failure(), "Wallet API key issue response did not contain a RivuzEzeded API key.") << c.reply;
        }
    }
}

TEST_F(IssueApiKey, BillingModeDefaultsToWalletPayg) {
    // A missing or blank billing mode becomes wallet_payg, and absent user and key ids stay empty.
    for (const json& body : {json{{"apiKey", "sk-velto-1"}}, json{{"apiKey", "sk-velto-1"}, {"billing_mode", " "}}}) {
        reply(ScriptedReply::json(200, body));
        const IssuedApiKey key = issue();
        EXPECT_EQ(key.billingMode, "wallet_payg");
        EXPECT_EQ(key.userId, std::nullopt);
        EXPECT_EQ(key.keyId, std::nullopt);
    }
}

TEST_F(IssueApiKey, ErrorReplies) {
    // The error body is cut to its first 500 characters, with its leading blanks kept.
    const std::string body = "   " + std::string(597, 'x');  // 600 characters, leading blanks kept
    reply(ScriptedReply::text(403, body));
    EXPECT_EQ(failure(), "Wallet API key issue failed with HTTP 403: " + body.substr(0, 500));

    std::string chinese;
    // Each character is three bytes, and the expected 1500 bytes are 500 whole characters, so the
    // cut counts characters, not bytes.
    for (int i = 0; i < 600; ++i) chinese += "\xE9\x94\x99";
    reply(ScriptedReply::text(500, chinese));
    EXPECT_EQ(failure(), "Wallet API key issue failed with HTTP 500: " + chinese.substr(0, 1500));

    reply(ScriptedReply::text(200, "{not json"));
    EXPECT_THAT(failure(), StartsWith("Wallet API key issue response was not valid JSON: parse error at line 1, column 3"));

    // A number beyond a double is a failure of the reply too, in the same words.
    reply(ScriptedReply::text(200, R"({"apiKey":"sk-velto-issued","n":1e400})"));
    EXPECT_EQ(failure(), "Wallet API key issue response was not valid JSON: number overflow parsing '1e400'");
}

// The inner scope starts a fake service and destroys it, leaving a port number that nothing
// listens on.
TEST(IssueApiKeySend, AFailureToSendNamesTheAddressOnly) {
    int closed_port = 0;
    {
        FakeService gone;
        closed_port = gone.port();
    }
    auto factory = platform::make_http_client_factory();
    auto client = build_auth_http_client(*factory);
    const std::string origin = "http://127.0.0.1:" + std::to_string(closed_port);
    try {
        issue_api_key(*client, origin, "sk-velto-token", "1");
        // Reaching this line means the call returned instead of throwing.
        FAIL();
    } catch (const Error& error) {
        // The client's one-line description, without the chain of causes.
        EXPECT_EQ(std::string(error.what()),
                  "Wallet API key issue request failed: connection failed for url (" + origin + "/admin/api-keys/issue)");
    }
}

}  // namespace
}  // namespace velto::account
