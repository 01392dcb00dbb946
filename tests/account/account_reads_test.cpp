/*
 * Checks the three account read commands (profile, wallet balance and model discounts) by running
 * them through the service-command fixture against a scripted fake service and comparing their
 * JSON answers or failure texts. Each test scripts replies for a method and path with service.on,
 * calls run() or failure(), then inspects the requests the service recorded. options() builds the
 * options object every command takes, and expect_authorized_get pins the request shape each read
 * must have. Site and credential checks are expected to fail before any request is sent.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/service_command_fixture.hpp"

namespace velto::account {
namespace {

using nlohmann::json;
using test::ScriptedReply;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class AccountReads : public test::ServiceCommandTest {
protected:
    // Defaults give a session token and no API key, with the site taken from the fixture; passing
    // json null puts a null field in the options instead of leaving it out.
    json options(const json& auth_token = "session-tok", const json& api_key = nullptr) {
        return {{"options", {{"siteUrl", site}, {"authToken", auth_token}, {"apiKey", api_key}}}};
    }
    // Every read is a bodiless GET. The bearer is whichever credential the command picked, so the
    // caller passes the one it expects. Origin echoes the site, and referer is the site with a
    // trailing slash.
    void expect_authorized_get(const test::RecordedRequest& r, const std::string& path, const std::string& query,
                               const std::string& bearer) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.path, path);
        EXPECT_EQ(r.query, query);
        EXPECT_EQ(r.body, "");
        EXPECT_EQ(r.header("authorization"), "Bearer " + bearer);
        EXPECT_EQ(r.header("accept"), "application/json");
        EXPECT_EQ(r.header("origin"), site);
        EXPECT_EQ(r.header("referer"), site + "/");
    }
};

// Each command gets a site that cannot be parsed and three credential pairs that are null, blank
// or empty. The request count of zero at the end proves that none of them reached the network.
TEST_F(AccountReads, EveryCommandChecksSiteAndTokenBeforeAnyRequest) {
    for (const char* command : {"get_user_profile", "get_wallet_balance", "get_model_discounts"}) {
        EXPECT_EQ(failure(command, {{"options", {{"siteUrl", "::"}, {"authToken", "t"}}}}),
                  "Invalid site URL: relative URL without a base");
        // Blank token and key count as absent, so " " with "\t" fails exactly as two nulls do.
        for (const auto& [token, key] : {std::pair<json, json>{nullptr, nullptr}, {" ", "\t"}, {"", nullptr}})
            EXPECT_EQ(failure(command, options(token, key)), "登录态已失效，请重新登录后再试。") << command;
    }
    EXPECT_EQ(service.requests().size(), 0u);
}

TEST_F(AccountReads, ProfileReadsTheRootWithTheTrimmedToken) {
    service.on("GET", "/api/user/me",
               ScriptedReply::json(200, {{"userId", 7}, {"user_id", " u-1 "}, {"username", "小明"}, {"phonenumber", "138"},
                                         {"account_name", "acct"}, {"last_login_time", "+1700000000"},
                                         {"lastLoginSource", " web "}, {"data", {{"email", "inner@x"}}}}));
    // The token is blank, so the trimmed API key becomes the bearer. The answer shows the mapping:
    // the text user_id " u-1 " wins over the numeric userId 7 and is trimmed, phonenumber becomes
    // phone, "+1700000000" becomes the number 1700000000, and the nested data object is not read.
    EXPECT_EQ(run("get_user_profile", options(" \t", " sk-velto-key ")),
              R"({"userId":"u-1","username":"小明","phone":"138","accountName":"acct","lastLoginTime":1700000000,"lastLoginSource":"web"})");
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    expect_authorized_get(requests[0], "/api/user/me", "", "sk-velto-key");
}

TEST_F(AccountReads, ProfileFailures) {
    // A blank user_id, a blank userId that hides a usable user_id, and an id found only inside
    // data all count as missing. An HTTP error reports the nested error.message trimmed, and a
    // body that is not JSON gives the parser's position text.
    const std::pair<ScriptedReply, std::string> cases[] = {
        {ScriptedReply::json(200, {{"user_id", "  "}}), "User profile response did not contain user_id."},
        {ScriptedReply::json(200, {{"userId", " "}, {"user_id", "u"}}), "User profile response did not contain user_id."},
        {ScriptedReply::json(200, {{"data", {{"userId", "u"}}}}), "User profile response did not contain user_id."},
        {ScriptedReply::json(401, {{"error", {{"message", " token expired "}}}}), "User profile failed with HTTP 401: token expired"},
        {ScriptedReply::text(200, "<html>"),
         "User profile response was not valid JSON: parse error at line 1, column 1: syntax error while parsing "
         "value - invalid literal"},
        // The reader's echo of what it read last would quote the broken reply, key and all.
        {ScriptedReply::text(200, "{\"key\": sk-velto-leaked"),
         "User profile response was not valid JSON: parse error at line 1, column 9: syntax error while parsing "
         "value - invalid literal"},
    };
    // Each pass replaces the scripted reply. The HasSubstr checks make sure neither the session
    // token nor the key-like text from the broken body reaches the message.
    for (const auto& [reply, text] : cases) {
        service.on("GET", "/api/user/me", reply);
        const std::string got = failure("get_user_profile", options());
        EXPECT_EQ(got, text);
        EXPECT_THAT(got, Not(HasSubstr("session-tok")));
        EXPECT_THAT(got, Not(HasSubstr("leaked")));
    }
    // closed_site() names an address with nothing listening, so the send itself fails. Only the
    // prefix is fixed, because the rest is the HTTP client's own wording.
    const std::string unreachable =
        failure("get_user_profile", {{"options", {{"siteUrl", closed_site()}, {"authToken", "session-tok"}}}});
    EXPECT_THAT(unreachable, StartsWith("User profile request failed: "));
    EXPECT_THAT(unreachable, Not(HasSubstr("session-tok")));
}

TEST_F(AccountReads, WalletBalanceReplies) {
    struct Case {
        json reply;
        std::string answer;  // or the failure text
    };
    // The cases trace field choice. A plain balance stands in for the available amount only when
    // availableBalance is absent. A null availableBalance hides balance 5, so the total 9 is used,
    // and with no total the reply is refused. Top-level fields are read when data is not an
    // object. Text amounts are trimmed and parsed, and currency defaults to USD.
    const Case cases[] = {
        {{{"code", 0}, {"data", {{"balance", 12.5}}}}, R"({"balance":12.5,"currency":"USD","availableBalance":12.5})"},
        {{{"data", {{"total_balance", 30}}}}, R"({"balance":30.0,"currency":"USD","totalBalance":30.0})"},
        {{{"data", {{"availableBalance", nullptr}, {"balance", 5}, {"totalBalance", 9}}}},
         R"({"balance":9.0,"currency":"USD","totalBalance":9.0})"},
        {{{"data", {{"availableBalance", nullptr}, {"balance", 5}}}},
         "Wallet balance response did not contain available_balance or total_balance."},
        {{{"available_balance", " 7.25 "}, {"currency", " CNY "}}, R"({"balance":7.25,"currency":"CNY","availableBalance":7.25})"},
        {{{"data", json::array({1})}, {"balance", 1}}, R"({"balance":1.0,"currency":"USD","availableBalance":1.0})"},
        {{{"code", 1.0}, {"balance", 2}}, R"({"balance":2.0,"currency":"USD","availableBalance":2.0})"},
        {{{"code", "401"}, {"balance", 2}}, R"({"balance":2.0,"currency":"USD","availableBalance":2.0})"},
        {{{"code", 18446744073709551615u}, {"balance", 2}}, R"({"balance":2.0,"currency":"USD","availableBalance":2.0})"},
        {{{"code", 401}, {"message", " expired "}}, "Wallet balance failed:  expired "},
        {{{"code", -3}, {"message", ""}}, "Wallet balance failed: "},
        {{{"code", 500}}, "Wallet balance failed: billing service returned an error"},
        {{{"code", 500}, {"message", 3}}, "Wallet balance failed: billing service returned an error"},
        {{{"data",
           {{"availableBalance", 1}, {"totalBalance", 2}, {"frozen_balance", "0.5"}, {"lifetime_spent", 3}, {"user_id", "u"},
            {"status", "active"}, {"expired_time_deadline", 99}}}},
         R"({"balance":1.0,"currency":"USD","userId":"u","totalBalance":2.0,"frozenBalance":0.5,"availableBalance":1.0,"lifetimeSpent":3.0,"status":"active","expiredTimeDeadline":99})"},
    };
    for (const Case& c : cases) {
        service.on("GET", "/v1/billing/me/balance", ScriptedReply::json(200, c.reply));
        const std::string got = failure("get_wallet_balance", options());
        // A successful command shows up through failure() as "answered " plus its JSON, so an
        // expected text starting with '{' is compared as a success.
        EXPECT_EQ(got, c.answer.front() == '{' ? "answered " + c.answer : c.answer) << c.reply.dump();
    }
    // Each pass sends one GET to the same path, so checking the first request covers its shape.
    const auto requests = service.requests();
    ASSERT_FALSE(requests.empty());
    expect_authorized_get(requests[0], "/v1/billing/me/balance", "", "session-tok");
}

TEST_F(AccountReads, DiscountsAskTheThreeEnginesInOrder) {
    // The replies are served one per request in list order, matching the engine order anthropic,
    // openai, google.
    service.on("GET", "/v1/billing/discounts",
               std::vector<ScriptedReply>{
                   ScriptedReply::json(200, {{"code", 0}, {"data", {{"series", {{{"pct", 10}}, {{"pct", "12.5"}}}}, {"generatedAt", "g1"}}}}),
                   ScriptedReply::json(200, {{"series", {{{"pct", 10}}, {{"other", 1}}}}, {"generated_at", " g2 "}}),
                   ScriptedReply::json(200, {{"data", {{"series", json::array()}}}}),
               });
    // latestPct comes from the last series entry, and a text "12.5" is parsed. gpt's series ends
    // with an entry that has no pct, so hasData is false even though an earlier entry had 10.
    // generatedAt or generated_at is trimmed and is left out when absent.
    EXPECT_EQ(run("get_model_discounts", options()),
              R"({"claude":{"latestPct":12.5,"hasData":true,"generatedAt":"g1"},"gpt":{"hasData":false,"generatedAt":"g2"},"gemini":{"hasData":false}})");
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 3u);
    const char* engines[] = {"anthropic", "openai", "google"};
    // Each engine gets its own query, with the same hourly granularity and two-day span.
    for (int i = 0; i < 3; ++i)
        expect_authorized_get(requests[i], "/v1/billing/discounts",
                              std::string("engine=") + engines[i] + "&granularity=hour&days=2", "session-tok");
}

TEST_F(AccountReads, DiscountSeriesShapes) {
    // A series that is text or missing, a series whose entries are not objects, and a top-level
    // array all give hasData false. A single entry yields its pct.
    const std::pair<json, std::string> cases[] = {
        {{{"series", "x"}}, R"({"hasData":false})"},
        {json::object(), R"({"hasData":false})"},
        {{{"series", {1, 2}}}, R"({"hasData":false})"},
        {{{"series", {{{"pct", 1.5}}}}}, R"({"latestPct":1.5,"hasData":true})"},
        {json::array(), R"({"hasData":false})"},
    };
    for (const auto& [reply, claude] : cases) {
        service.on("GET", "/v1/billing/discounts", ScriptedReply::json(200, reply));
        // One reply is served to all three engines, so each engine's part of the answer equals the
        // same expected text.
        EXPECT_EQ(run("get_model_discounts", options()), "{\"claude\":" + claude + ",\"gpt\":" + claude + ",\"gemini\":" + claude + "}")
            << reply.dump();
    }
}

TEST_F(AccountReads, AFailingEngineEndsTheCommand) {
    // The second engine's reply carries a nonzero code, so the command stops there. The count of
    // two shows that the third engine was never asked.
    service.on("GET", "/v1/billing/discounts",
               std::vector<ScriptedReply>{ScriptedReply::json(200, {{"series", json::array()}}),
                                          ScriptedReply::json(200, {{"code", 7}, {"message", "no data"}}),
                                          ScriptedReply::json(200, {{"series", json::array()}})});
    EXPECT_EQ(failure("get_model_discounts", options()), "Provider discounts failed for openai: no data");
    EXPECT_EQ(service.requests().size(), 2u);

    // An HTTP error fails on the first engine, and unlike the code failure above, its message
    // names no engine.
    service.on("GET", "/v1/billing/discounts", ScriptedReply::json(502, {{"message", "bad gateway"}}));
    EXPECT_EQ(failure("get_model_discounts", options()), "Provider discounts failed with HTTP 502: bad gateway");
    // With an API key and no session token the command still sends, and it gets the same 502.
    EXPECT_EQ(failure("get_model_discounts", {{"options", {{"siteUrl", site}, {"apiKey", "k"}}}}),
              "Provider discounts failed with HTTP 502: bad gateway");
    // A send failure on the first engine names anthropic.
    EXPECT_THAT(failure("get_model_discounts", {{"options", {{"siteUrl", closed_site()}, {"authToken", "session-tok"}}}}),
                StartsWith("Provider discounts request failed for anthropic: "));
}

}  // namespace
}  // namespace velto::account
