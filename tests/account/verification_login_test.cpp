/*
 * Tests code login. send_verification_code asks the service to send a code by SMS or email.
 * login_with_verification_code signs in with the code, then issues an API key using the returned
 * session token. Field checks run before any request, so refused arguments leave the fake service
 * untouched and no error text carries the code. Replies are read from several field spellings,
 * with defaults for blank or mistyped values. Failures name the step and the HTTP status and keep
 * session tokens out of the text.
 */
#include "account/verification_login.hpp"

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

class CodeLogin : public test::ServiceCommandTest {
protected:
    // Builds the arguments under "options". countryCode defaults to JSON null, which the SMS test
    // shows is sent as the default 86, like an absent code.
    json send_options(const json& method, const json& identifier, const json& country = nullptr) {
        return {{"options", {{"siteUrl", site}, {"loginMethod", method}, {"identifier", identifier}, {"countryCode", country}}}};
    }
    json login_options(const json& method, const json& identifier, const json& code, const json& invite = nullptr,
                       const json& country = nullptr) {
        return {{"options",
                 {{"siteUrl", site}, {"loginMethod", method}, {"identifier", identifier}, {"countryCode", country},
                  {"verifyCode", code}, {"inviteCode", invite}}}};
    }
    // Headers every unauthenticated request carries: the site as origin, its root as referer, and
    // no authorization.
    void expect_site_headers(const test::RecordedRequest& r) {
        EXPECT_EQ(r.header("accept"), "application/json");
        EXPECT_EQ(r.header("origin"), site);
        EXPECT_EQ(r.header("referer"), site + "/");
        EXPECT_FALSE(r.has_header("authorization"));
    }
};

TEST_F(CodeLogin, FieldChecks) {
    // The login method is trimmed but case-sensitive, and only the single words phone or email
    // pass.
    EXPECT_EQ(validate_login_method(" phone\t"), "phone");
    EXPECT_EQ(validate_login_method("email"), "email");
    for (const char* refused : {"Phone", "EMAIL", "sms", "", "phone email"}) {
        try {
            validate_login_method(refused);
            ADD_FAILURE() << refused;
        } catch (const Error& error) {
            EXPECT_STREQ(error.what(), "登录方式必须是 phone 或 email。");
        }
    }
    // An absent or blank country code gives the default 86. Every leading "+" is stripped, so
    // "+++" leaves empty text, which is sent as it is.
    const std::pair<std::optional<std::string>, std::string> countries[] = {
        {std::nullopt, "86"}, {"", "86"}, {"  ", "86"}, {"+86", "86"}, {"++86", "86"}, {"+++", ""}, {" +1 ", "1"}};
    for (const auto& [given, sent] : countries) EXPECT_EQ(normalize_country_code(given), sent) << given.value_or("<none>");
    // A blank invite code counts as absent, and accepted codes are trimmed. 32 characters pass
    // here, while 33 characters, "abc" and "ab.cd" fail in the next test.
    EXPECT_EQ(validate_invite_code(std::nullopt), std::nullopt);
    EXPECT_EQ(validate_invite_code(" \t"), std::nullopt);
    EXPECT_EQ(validate_invite_code(" AB-1_z "), "AB-1_z");
    EXPECT_EQ(validate_invite_code(std::string(32, 'a')), std::string(32, 'a'));
}

TEST_F(CodeLogin, RefusedArgumentsNeverReachTheService) {
    // The rows show the check order: the site address first, then the login method, then the
    // identifier with a message per method, then the code, then the invite code. For example,
    // "sms" with an empty identifier reports the method, not the identifier. Each error text is
    // also checked not to contain the code.
    const std::tuple<std::string, json, std::string> refused[] = {
        {"send_verification_code", {{"options", {{"siteUrl", "::"}, {"loginMethod", "x"}, {"identifier", ""}}}},
         "Invalid site URL: relative URL without a base"},
        {"send_verification_code", send_options("Phone", "138"), "登录方式必须是 phone 或 email。"},
        {"send_verification_code", send_options("phone", "  "), "手机号不能为空。"},
        {"send_verification_code", send_options("email", ""), "邮箱不能为空。"},
        {"login_with_verification_code", login_options("sms", "", ""), "登录方式必须是 phone 或 email。"},
        {"login_with_verification_code", login_options("phone", " ", ""), "手机号不能为空。"},
        {"login_with_verification_code", login_options("email", "a@b.c", " \t"), "验证码不能为空。"},
        {"login_with_verification_code", login_options("email", "a@b.c", "123456", "abc"), "邀请码格式不正确。"},
        {"login_with_verification_code", login_options("email", "a@b.c", "123456", std::string(33, 'a')),
         "邀请码格式不正确。"},
        {"login_with_verification_code", login_options("phone", "138", "123456", "ab.cd"), "邀请码格式不正确。"},
    };
    for (const auto& [command, args, text] : refused) {
        const std::string got = failure(command, args);
        EXPECT_EQ(got, text) << args.dump();
        EXPECT_THAT(got, Not(HasSubstr("123456")));
    }
    // Across every refused row, not one request reached the service.
    EXPECT_EQ(service.requests().size(), 0u);
}

TEST_F(CodeLogin, SmsCodeRequestCarriesTheFormEncodedQuery) {
    service.on("GET", "/auth/sendsms", ScriptedReply::json(200, json::object()));
    // SMS codes go by GET with a form-encoded query. The trimmed phone number keeps its "+" as %2B
    // and its space as "+", and the country code is normalised as in FieldChecks. An empty reply
    // object gives the default message and a 300-second expiry.
    const std::pair<json, std::string> cases[] = {
        {nullptr, "phonenumber=%2B1+555&country_code=86"},
        {" ++852 ", "phonenumber=%2B1+555&country_code=852"},
        {"+++", "phonenumber=%2B1+555&country_code="},
    };
    for (const auto& [country, query] : cases)
        EXPECT_EQ(run("send_verification_code", send_options(" phone ", " +1 555 ", country)),
                  R"({"message":"验证码已发送。","expiresInSeconds":300})");
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(requests[i].method, "GET");
        EXPECT_EQ(requests[i].path, "/auth/sendsms");
        EXPECT_EQ(requests[i].query, cases[i].second);
        EXPECT_EQ(requests[i].body, "");
        expect_site_headers(requests[i]);
    }
}

TEST_F(CodeLogin, EmailCodeRequestAndReplyTable) {
    // A blank message falls back to the default. A negative expiresInSeconds gives way to
    // expires_in_seconds. A string expiry and fields nested under data are ignored. verify_code,
    // when given, is trimmed and returned as verifyCode.
    const std::pair<json, std::string> cases[] = {
        {json::object(), R"({"message":"验证码已发送。","expiresInSeconds":300})"},
        {{{"message", "  "}, {"expiresInSeconds", 60}}, R"({"message":"验证码已发送。","expiresInSeconds":60})"},
        {{{"message", " sent "}, {"expiresInSeconds", -5}, {"expires_in_seconds", 90}, {"verify_code", " 4321 "}},
         R"({"message":"sent","expiresInSeconds":90,"verifyCode":"4321"})"},
        {{{"expiresInSeconds", "120"}, {"data", {{"message", "inner"}}}}, R"({"message":"验证码已发送。","expiresInSeconds":300})"},
        {{{"expires_in_seconds", 60}}, R"({"message":"验证码已发送。","expiresInSeconds":60})"},
    };
    for (const auto& [reply, answer] : cases) {
        service.on("POST", "/auth/emailVerifyCode", ScriptedReply::json(200, reply));
        EXPECT_EQ(run("send_verification_code", send_options("email", " a+b@x.cn ", "+1")), answer) << reply.dump();
    }
    const auto requests = service.requests();
    // Only the first request's shape is checked: a JSON body with the trimmed email as to_email.
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, R"({"to_email":"a+b@x.cn"})");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    expect_site_headers(requests[0]);

    // A failure status quotes the reply's trimmed message, and an SMS reply that is not JSON fails
    // with a parse message instead.
    service.on("POST", "/auth/emailVerifyCode", ScriptedReply::json(429, {{"message", " too many "}}));
    EXPECT_EQ(failure("send_verification_code", send_options("email", "a@b.c")), "Send email code failed with HTTP 429: too many");
    service.on("GET", "/auth/sendsms", ScriptedReply::text(200, ""));
    EXPECT_THAT(failure("send_verification_code", send_options("phone", "138")),
                StartsWith("Send SMS code response was not valid JSON: "));
}

// Sign-in posts the trimmed email and code with a fixed register_source, and key issue then sends
// the trimmed session token as a bearer token. Because key issue returns only the key here, user
// id, username and key id come from the sign-in reply, and the billing mode defaults to
// wallet_payg.
TEST_F(CodeLogin, EmailSignInThenKeyIssue) {
    service.on("POST", "/auth/emailSignIn",
               ScriptedReply::json(200, {{"token", " sess-1 "}, {"user_id", "u-sign"}, {"username", " 小明 "}, {"key_id", "k-sign"}}));
    service.on("POST", "/admin/api-keys/issue", ScriptedReply::json(200, {{"apiKey", "sk-velto-issued"}}));
    EXPECT_EQ(run("login_with_verification_code", login_options("email", " a@b.c ", " 123456 ")),
              R"({"apiKey":"sk-velto-issued","authToken":"sess-1","userId":"u-sign","username":"小明","keyId":"k-sign","billingMode":"wallet_payg"})");
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/auth/emailSignIn");
    EXPECT_EQ(requests[0].body, R"({"email":"a@b.c","register_source":"zovadezadez-edizuzo","verify_code":"123456"})");
    expect_site_headers(requests[0]);
    EXPECT_EQ(requests[1].path, "/admin/api-keys/issue");
    EXPECT_EQ(requests[1].header("authorization"), "Bearer sess-1");
    EXPECT_EQ(requests[1].body, R"({"name":"Velto 1700000000","provider":"velto","systemSlot":"zuvoredavar"})");
}

TEST_F(CodeLogin, SmsSignInWithInviteAndTheIssuedIdsFirst) {
    // A token that is not a string is skipped in favour of accessToken. Key issue's user and key
    // ids, in either spelling, win over sign-in's, billing_mode is taken from it, and with no
    // username anywhere the answer leaves that field out. The body carries the normalised country
    // code and the trimmed invite code.
    service.on("POST", "/auth/smsSignIn", ScriptedReply::json(200, {{"token", 5}, {"accessToken", "sess-2"}, {"userId", "u-sign"}}));
    service.on("POST", "/admin/api-keys/issue",
               ScriptedReply::json(200, {{"api_key", "sk-velto-issued"}, {"userId", "u-issue"}, {"keyId", "k-issue"},
                                         {"billing_mode", "subscription"}}));
    EXPECT_EQ(run("login_with_verification_code", login_options("phone", "13800000000", "6543", " AB12 ", "+86")),
              R"({"apiKey":"sk-velto-issued","authToken":"sess-2","userId":"u-issue","keyId":"k-issue","billingMode":"subscription"})");
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body,
              R"({"country_code":"86","invite_code":"AB12","phonenumber":"13800000000","register_source":"zovadezadez-edizuzo","verify_code":"6543"})");
    EXPECT_EQ(requests[1].header("authorization"), "Bearer sess-2");
}

TEST_F(CodeLogin, SignInFailures) {
    // Each row gives the sign-in reply, the key-issue reply, the expected error and the number of
    // requests made. A blank string token stops the search even though accessToken is present, a
    // token nested under data is not found, and access_token is accepted. An issued key of another
    // form is refused.
    const std::tuple<ScriptedReply, ScriptedReply, std::string, std::size_t> cases[] = {
        {ScriptedReply::json(200, {{"token", " "}, {"accessToken", "sess-x"}}), ScriptedReply::json(200, json::object()),
         "Login response did not contain a session token.", 1},
        {ScriptedReply::json(200, {{"data", {{"token", "sess-x"}}}}), ScriptedReply::json(200, json::object()),
         "Login response did not contain a session token.", 1},
        {ScriptedReply::json(400, {{"message", "bad code"}}), ScriptedReply::json(200, json::object()),
         "Verification code login failed with HTTP 400: bad code", 1},
        {ScriptedReply::json(200, {{"access_token", "sess-secret"}}), ScriptedReply::text(403, "denied"),
         "Wallet API key issue failed with HTTP 403: denied", 2},
        {ScriptedReply::json(200, {{"access_token", "sess-secret"}}), ScriptedReply::json(200, {{"apiKey", "sk-other-key"}}),
         "Wallet API key issue response did not contain a RivuzEzeded API key.", 2},
    };
    // seen holds the running total of recorded requests, so each row counts only its own: 1 when
    // sign-in fails, 2 when key issue fails.
    std::size_t seen = 0;
    for (const auto& [sign_in, issue, text, requests] : cases) {
        service.on("POST", "/auth/emailSignIn", sign_in);
        service.on("POST", "/admin/api-keys/issue", issue);
        const std::string got = failure("login_with_verification_code", login_options("email", "a@b.c", "123456"));
        EXPECT_EQ(got, text);
        EXPECT_THAT(got, Not(HasSubstr("sess-")));
        EXPECT_EQ(service.requests().size() - seen, requests) << text;
        seen = service.requests().size();
    }
    // closed_site gives an address nothing listens on; the resulting failure names the step but
    // not the code.
    json unreachable = login_options("email", "a@b.c", "123456");
    unreachable["options"]["siteUrl"] = closed_site();
    const std::string got = failure("login_with_verification_code", unreachable);
    EXPECT_THAT(got, StartsWith("Verification code login request failed: "));
    EXPECT_THAT(got, Not(HasSubstr("123456")));
}

}  // namespace
}  // namespace velto::account
