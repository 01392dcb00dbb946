/*
 * Tests the browser sign-in flow and its helpers: PKCE tokens and challenges, the authorize
 * address, invite-code checks, and login_with_velto_router end to end. The fixture's fake browser,
 * when asked to open the authorize address, reads its state and redirect_uri and sends a raw GET
 * to the local callback port, while a fake service scripts the code exchange and key issue
 * replies. A FixedClock fixes the key name's timestamp, and the listen hook records each loopback
 * port the login binds. login_failure checks that those ports are closed again and that no secret
 * reaches the failure text.
 */
#include "account/browser_login.hpp"
#include "account/verification_login.hpp"

#include <algorithm>
#include <atomic>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "account/login_callback.hpp"
#include "base/error.hpp"
#include "base/url.hpp"
#include "support/fake_browser.hpp"
#include "support/fake_service.hpp"
#include "support/fixed_environment.hpp"
#include "support/raw_client.hpp"

namespace velto::account {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::FakeService;
using test::ScriptedReply;
using ::testing::HasSubstr;
using ::testing::Not;

// Only Error is caught; "no failure" makes an unexpected success visible in the comparison.
std::string failure_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& error) {
        return error.what();
    }
    return "no failure";
}

// Returns the value of the first query pair with that name, or an empty string when the address
// does not parse or has no such pair.
std::string query_value(const std::string& address, const std::string& name) {
    const auto parsed = url::Url::parse(address);
    if (!parsed) return "";
    for (const auto& [key, value] : parsed.url->query_pairs())
        if (key == name) return value;
    return "";
}

TEST(Pkce, ChallengeOfTheRfc7636Example) {
    // RFC 7636, appendix B: the 32 octets, their verifier and its S256 challenge.
    const unsigned char octets[] = {116, 24,  223, 180, 151, 153, 224, 37, 79, 250, 96, 125, 216, 173, 187, 186,
                                    22,  212, 37,  77,  105, 214, 191, 240, 91, 88, 5,  88,  83,  132, 141, 121};
    // The verifier is the unpadded base64url text of the 32 octets.
    const std::string verifier = base64url_no_padding(std::string_view(reinterpret_cast<const char*>(octets), 32));
    EXPECT_EQ(verifier, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    EXPECT_EQ(pkce_challenge(verifier), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Pkce, RandomTokensAreUrlSafeUnpaddedAndFresh) {
    const auto url_safe = [](const std::string& text) {
        return std::all_of(text.begin(), text.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
        });
    };
    // Lengths follow unpadded base64url: 16 bytes give 22 characters, 48 bytes give 64, and the
    // 32-byte SHA-256 challenge gives 43.
    const std::string state = random_token(16), verifier = random_token(48);
    EXPECT_EQ(state.size(), 22u);
    EXPECT_EQ(verifier.size(), 64u);
    EXPECT_EQ(pkce_challenge(verifier).size(), 43u);
    EXPECT_TRUE(url_safe(state) && url_safe(verifier)) << state << " " << verifier;
    // A second draw must differ from the first, which is the freshness check.
    EXPECT_NE(random_token(16), state);
}

// The comparison is over whole texts: a prefix or a longer text is unequal, and two empty texts
// are equal.
TEST(Pkce, SecretsCompareWhole) {
    EXPECT_TRUE(same_secret("abc", "abc"));
    EXPECT_TRUE(same_secret("", ""));
    EXPECT_FALSE(same_secret("abc", "abd"));
    EXPECT_FALSE(same_secret("abc", "abcd"));
    EXPECT_FALSE(same_secret("abc", ""));
}

TEST(AuthorizeAddress, Text) {
    const std::string redirect = "http://127.0.0.1:5000/callback";
    // The site's trailing slash is dropped before /oauth/authorize, and the redirect address is
    // percent-encoded.
    EXPECT_EQ(oauth_authorize_url("https://veltorouter.com/", "st-1", "ch_2", redirect, std::nullopt, std::nullopt),
              "https://veltorouter.com/oauth/authorize?state=st-1&code_challenge=ch_2"
              "&redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2Fcallback");
    // The provider is trimmed and lower-cased and brings auto_authorize=1. The trimmed invite adds
    // invite_code followed by the register_source pair.
    EXPECT_EQ(oauth_authorize_url("https://veltorouter.com", "s", "c", redirect, " GooGle ", " Inv-1_x "),
              "https://veltorouter.com/oauth/authorize?state=s&code_challenge=c"
              "&redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2Fcallback&provider=google&auto_authorize=1"
              "&invite_code=Inv-1_x&register_source=zovadezadez-edizuzo");
    // A blank provider and an empty invite add nothing.
    EXPECT_EQ(oauth_authorize_url("https://veltorouter.com", "s", "c", redirect, "  ", ""),
              "https://veltorouter.com/oauth/authorize?state=s&code_challenge=c"
              "&redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2Fcallback");
    // Refused providers are named trimmed, with their case kept.
    EXPECT_EQ(failure_of([&] { oauth_authorize_url("https://veltorouter.com", "s", "c", redirect, " github ", {}); }),
              "Unsupported OAuth provider: github");
    EXPECT_EQ(failure_of([&] { oauth_authorize_url("https://veltorouter.com", "s", "c", redirect, "googles", {}); }),
              "Unsupported OAuth provider: googles");
}

TEST(AuthorizeAddress, InviteCodes) {
    EXPECT_EQ(validate_invite_code(std::nullopt), std::nullopt);
    EXPECT_EQ(validate_invite_code(" \t"), std::nullopt);
    EXPECT_EQ(validate_invite_code(" abCD "), "abCD");
    EXPECT_EQ(validate_invite_code(std::string(32, 'z')), std::string(32, 'z'));
    // Three characters is too short, 32 is accepted and 33 refused; a dot, an inner space and four
    // non-ASCII characters are refused too.
    for (const std::string& bad : std::vector<std::string>{"abc", std::string(33, 'z'), "ab.cd", "ab cd", "邀请码码"})
        EXPECT_EQ(failure_of([&] { validate_invite_code(bad); }), "邀请码格式不正确。") << bad;
}

LoginWithRouterArgs args(std::string site, std::optional<std::uint64_t> timeout_ms = std::nullopt,
                         OptText provider = std::nullopt, OptText invite = std::nullopt) {
    return LoginWithRouterArgs{std::move(site), timeout_ms, std::move(provider), std::move(invite)};
}

// The query the fake browser calls back with, given the state it was sent; nullopt: it never calls back.
using CallbackQuery = std::function<std::optional<std::string>(const std::string& state)>;

class BrowserLogin : public ::testing::Test {
protected:
    // The hook wraps the real loopback listener only to record each port it binds, so tests can
    // count bindings and check afterwards that each port is closed.
    BrowserLogin() {
        context.listen = [this] {
            auto listener = platform::listen_on_loopback();
            ports.push_back(listener->port());
            return listener;
        };
    }

    void browser_answers(CallbackQuery query) {
        callback_query = std::move(query);
    }
    void exchange_replies(ScriptedReply reply) { service.on("POST", "/api/cli-auth/exchange", std::move(reply)); }
    void issue_replies(ScriptedReply reply) { service.on("POST", "/admin/api-keys/issue", std::move(reply)); }

    // Fills in the fake service's origin with a trailing slash and a 10-second limit when they are
    // unset. It joins the browser so that callback_reply is final before the checks.
    LoginResult login(LoginWithRouterArgs args = {}) {
        if (args.siteUrl.empty()) args.siteUrl = service.origin() + "/";
        if (!args.timeoutMs) args.timeoutMs = 10000;
        const LoginResult result = login_with_velto_router(args, context);
        browser.join();
        return result;
    }
    std::string login_failure(LoginWithRouterArgs args = {}) {
        std::string text = failure_of([&] { login(std::move(args)); });
        // Joined again here, because a throwing login() skips its own join.
        browser.join();
        // Whatever went wrong, the port is free again and no secret is in the text.
        for (const auto port : ports) EXPECT_FALSE(velto::test::port_accepts(port)) << "port " << port;
        EXPECT_THAT(text, Not(HasSubstr("sk-velto-")));
        EXPECT_THAT(text, Not(HasSubstr("the-code")));
        for (const auto& address : browser.opened()) {
            EXPECT_THAT(text, Not(HasSubstr(query_value(address, "state"))));
        }
        for (const auto& request : service.requests()) {
            if (request.path == "/api/cli-auth/exchange") {
                EXPECT_THAT(text, Not(HasSubstr(request.json_body()["codeVerifier"].get<std::string>())));
            }
        }
        return text;
    }
    std::vector<test::RecordedRequest> requests_to(const std::string& path) {
        std::vector<test::RecordedRequest> found;
        for (auto& request : service.requests())
            if (request.path == path) found.push_back(std::move(request));
        return found;
    }

    FakeService service;
    CallbackQuery callback_query = [](const std::string& state) -> std::optional<std::string> {
        return "code=the-code&state=" + state;
    };
    // Reads state and redirect_uri from the opened address, asks callback_query for the query, and
    // sends a raw HTTP GET to the redirect's port and path, keeping the page it gets back in
    // callback_reply.
    velto::test::FakeBrowser browser{[this](const std::string& address) {
        const auto query = callback_query(query_value(address, "state"));
        if (!query) return;
        const url::Url redirect = url::Url::parse_or_throw(query_value(address, "redirect_uri"), "redirect");
        const std::string target = redirect.path() + "?" + *query;
        callback_reply = velto::test::exchange(*redirect.port(), "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
    }};
    std::string callback_reply;
    std::unique_ptr<platform::HttpClientFactory> factory = platform::make_http_client_factory();
    velto::test::FixedClock clock{1700000000};
    // The listen hook is set in the constructor after this is built.
    BrowserLoginContext context{browser, *factory, clock};
    std::vector<std::uint16_t> ports;
};

TEST_F(BrowserLogin, SignsInThroughTheBrowser) {
    exchange_replies(ScriptedReply::json(200, {{"apiKey", "sk-velto-exchange"}, {"token", "sess-1"},
                                               {"user_id", "u-ex"}, {"username", " ann "}, {"keyId", "k-ex"}}));
    issue_replies(ScriptedReply::json(200, {{"apiKey", "sk-velto-issued"}, {"userId", "u-1"}, {"keyId", "k-1"}}));

    // The site carries a path and a query, yet only its origin is used for the authorize address.
    // The invite is trimmed to Inv-42.
    const LoginResult result = login(args(service.origin() + "/v1/?x=1", std::nullopt, std::nullopt, " Inv-42 "));
    // The final key is the issued one. The exchange's token becomes the session token and its
    // username is trimmed, but the user and key ids come from the issue reply, and billing mode
    // defaults.
    EXPECT_EQ(result, (LoginResult{"sk-velto-issued", "sess-1", "u-1", "ann", "k-1", "wallet_payg"}));

    ASSERT_EQ(browser.opened().size(), 1u);
    const std::string address = browser.opened()[0];
    ASSERT_EQ(ports.size(), 1u);
    const std::string state = query_value(address, "state");
    const std::string challenge = query_value(address, "code_challenge");
    EXPECT_EQ(address, service.origin() + "/oauth/authorize?state=" + state + "&code_challenge=" + challenge +
                           "&redirect_uri=http%3A%2F%2F127.0.0.1%3A" + std::to_string(ports[0]) +
                           "%2Fcallback&invite_code=Inv-42&register_source=zovadezadez-edizuzo");
    EXPECT_EQ(state.size(), 22u);
    // The browser always gets the fixed callback page.
    EXPECT_EQ(callback_reply, std::string(kCallbackReply));

    const auto exchanges = requests_to("/api/cli-auth/exchange");
    ASSERT_EQ(exchanges.size(), 1u);
    const json body = exchanges[0].json_body();
    const std::string verifier = body["codeVerifier"];
    EXPECT_EQ(verifier.size(), 64u);
    EXPECT_EQ(pkce_challenge(verifier), challenge);
    // The exchange body carries code, verifier, trimmed invite and state in alphabetical key
    // order, and it is sent without authorization or origin.
    EXPECT_EQ(exchanges[0].body, R"({"code":"the-code","codeVerifier":")" + verifier +
                                     R"(","invite_code":"Inv-42","register_source":"zovadezadez-edizuzo","state":")" +
                                     state + R"("})");
    EXPECT_FALSE(exchanges[0].has_header("authorization"));
    EXPECT_FALSE(exchanges[0].has_header("origin"));

    const auto issues = requests_to("/admin/api-keys/issue");
    ASSERT_EQ(issues.size(), 1u);
    // The key issue is authorized by the exchange's API key, not by the session token.
    EXPECT_EQ(issues[0].header("authorization"), "Bearer sk-velto-exchange");
    EXPECT_EQ(issues[0].json_body()["name"], "Velto 1700000000");
}

TEST_F(BrowserLogin, WhereEachMemberOfTheAccountComesFrom) {
    struct Case {
        std::string callback_extra;  // added to the callback's query
        json exchange;
        json issue;
        LoginResult expected;
    };
    // Session-token sources: accessToken alone is used when it is the only one. A callback
    // auth_token, even an empty one, wins over the exchange's authToken. The callback's authToken
    // "cb+tok" arrives as "cb tok". sessionToken is read, and exchange ids fill in for ids missing
    // from the issue reply.
    const Case cases[] = {
        {"", {{"accessToken", "sk-velto-ex"}}, {{"api_key", "sk-velto-is"}},
         {"sk-velto-is", "sk-velto-ex", std::nullopt, std::nullopt, std::nullopt, "wallet_payg"}},
        {"&auth_token=", {{"api_key", "sk-velto-ex"}, {"authToken", "sess"}}, {{"apiKey", "sk-velto-is"}},
         {"sk-velto-is", "", std::nullopt, std::nullopt, std::nullopt, "wallet_payg"}},
        {"&authToken=cb+tok", {{"apiKey", "sk-velto-ex"}, {"session_token", "sess"}},
         {{"apiKey", "sk-velto-is"}, {"billing_mode", "sub"}},
         {"sk-velto-is", "cb tok", std::nullopt, std::nullopt, std::nullopt, "sub"}},
        {"", {{"apiKey", "sk-velto-ex"}, {"sessionToken", "sess"}, {"userId", "u-ex"}, {"key_id", "k-ex"}},
         {{"apiKey", "sk-velto-is"}},
         {"sk-velto-is", "sess", "u-ex", std::nullopt, "k-ex", "wallet_payg"}},
    };
    for (const auto& c : cases) {
        exchange_replies(ScriptedReply::json(200, c.exchange));
        issue_replies(ScriptedReply::json(200, c.issue));
        // The lambda holds c by reference, which works because login() joins the browser before
        // the next pass.
        browser_answers([&](const std::string& state) -> std::optional<std::string> { return "code=the-code&state=" + state + c.callback_extra; });
        EXPECT_EQ(login(), c.expected) << c.exchange.dump();
    }
}

TEST_F(BrowserLogin, ACallbackOfAnotherAttemptIsRefusedBeforeAnyExchange) {
    // A state that is one character off, has an extra character, or is empty is a mismatch. A
    // state that is left out is reported as missing.
    const std::pair<CallbackQuery, std::string> cases[] = {
        {[](const std::string& state) -> std::optional<std::string> {
             std::string other = state;
             other.back() = other.back() == 'A' ? 'B' : 'A';
             return "code=the-code&state=" + other;
         },
         "OAuth state mismatch."},
        {[](const std::string& state) -> std::optional<std::string> { return "code=the-code&state=" + state + "x"; }, "OAuth state mismatch."},
        {[](const std::string&) -> std::optional<std::string> { return std::string("code=the-code&state="); }, "OAuth state mismatch."},
        {[](const std::string&) -> std::optional<std::string> { return std::string("code=the-code"); }, "Login callback is missing code or state."},
    };
    for (const auto& [query, text] : cases) {
        browser_answers(query);
        EXPECT_EQ(login_failure(), text);
        EXPECT_EQ(callback_reply, std::string(kCallbackReply));  // the browser still got its page
    }
    // No exchange or issue request was sent in any case.
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(BrowserLogin, TimeLimits) {
    browser_answers([](const std::string&) { return std::nullopt; });
    // 0: the browser is started, then the wait ends at once.
    EXPECT_EQ(login_failure(args(service.origin(), 0, std::nullopt, std::nullopt)),
              "Timed out waiting for browser login callback.");
    // The browser was opened once and one port was bound.
    EXPECT_EQ(browser.opened().size(), 1u);
    EXPECT_EQ(ports.size(), 1u);

    // The largest limit must not wrap into the past: the login waits for its callback.
    exchange_replies(ScriptedReply::json(200, {{"apiKey", "sk-velto-ex"}}));
    issue_replies(ScriptedReply::json(200, {{"apiKey", "sk-velto-is"}}));
    browser_answers([](const std::string& state) -> std::optional<std::string> { return "code=c&state=" + state; });
    EXPECT_EQ(login(args(service.origin(), std::numeric_limits<std::uint64_t>::max(), std::nullopt, std::nullopt)).apiKey,
              "sk-velto-is");
}

TEST_F(BrowserLogin, ASilentBrowserConnectionCannotHoldTheLogin) {
    std::unique_ptr<velto::test::RawClient> silent;
    browser_answers([&](const std::string&) -> std::optional<std::string> { return std::nullopt; });
    // This browser only connects to the callback port and sends nothing. The held RawClient keeps
    // that connection open past the 300 ms limit.
    velto::test::FakeBrowser connects_only{[&](const std::string& address) {
        const url::Url redirect = url::Url::parse_or_throw(query_value(address, "redirect_uri"), "redirect");
        silent = std::make_unique<velto::test::RawClient>(*redirect.port());
    }};
    // It reuses the fixture's listen hook so the port is still recorded.
    BrowserLoginContext silent_context{connects_only, *factory, clock, {}, context.listen};
    EXPECT_EQ(failure_of([&] { login_with_velto_router(args(service.origin(), 300, std::nullopt, std::nullopt), silent_context); }),
              "Timed out waiting for browser login callback.");
    connects_only.join();
    ASSERT_EQ(ports.size(), 1u);
    // Once the login times out the port is closed, even though the silent connection is still
    // held.
    EXPECT_FALSE(velto::test::port_accepts(ports[0]));
}

TEST_F(BrowserLogin, RefusedArgumentsReleaseThePortOrNeverTakeOne) {
    // The provider is checked after the port is bound, and that failure releases the port.
    EXPECT_EQ(login_failure(args(service.origin(), std::nullopt, " GitHub ", std::nullopt)),
              "Unsupported OAuth provider: GitHub");
    EXPECT_EQ(ports.size(), 1u);  // bound, then released (checked by login_failure)
    EXPECT_TRUE(browser.opened().empty());

    EXPECT_EQ(login_failure(args(service.origin(), std::nullopt, std::nullopt, "ab.cd")), "邀请码格式不正确。");
    // The invite and site checks come before any binding.
    EXPECT_EQ(login_failure(args(" ", std::nullopt, std::nullopt, std::nullopt)), "Invalid site URL: relative URL without a base");
    EXPECT_EQ(ports.size(), 1u);  // neither bound one

    // fail_with makes opening fail after the port is bound, which brings the count to two.
    browser.fail_with("program not found");
    EXPECT_EQ(login_failure(args(service.origin(), std::nullopt, std::nullopt, std::nullopt)), "Could not open external URL: program not found");
    EXPECT_EQ(ports.size(), 2u);
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(BrowserLogin, TheProviderIsPreselected) {
    browser_answers([](const std::string&) { return std::nullopt; });
    login_failure(args(service.origin(), 0, " GOOGLE ", std::nullopt));
    ASSERT_EQ(browser.opened().size(), 1u);
    // The provider is lower-cased, and with no invite no invite_code is added.
    EXPECT_THAT(browser.opened()[0], HasSubstr("%2Fcallback&provider=google&auto_authorize=1"));
    EXPECT_THAT(browser.opened()[0], Not(HasSubstr("invite_code")));
}

TEST_F(BrowserLogin, ExchangeAndIssueFailures) {
    struct Case {
        ScriptedReply exchange;
        std::optional<ScriptedReply> issue;
        std::string text;
        bool issued;  // whether a key issue was asked for
    };
    const std::string long_body = "  " + std::string(600, 'e');
    // The exchange key must sit at the top level and start with the full prefix, so "sk-velto"
    // without the dash fails. Error bodies keep their leading blanks and are cut to 500
    // characters.
    const Case cases[] = {
        {ScriptedReply::json(200, {{"apiKey", "pk-other-key-123"}}), std::nullopt,
         "Exchange response did not contain a RivuzEzeded API key.", false},
        {ScriptedReply::json(200, {{"data", {{"apiKey", "sk-velto-ex"}}}}), std::nullopt,
         "Exchange response did not contain a RivuzEzeded API key.", false},
        {ScriptedReply::json(200, {{"apiKey", "sk-velto"}}), std::nullopt,
         "Exchange response did not contain a RivuzEzeded API key.", false},
        {ScriptedReply::text(500, long_body), std::nullopt, "Exchange failed with HTTP 500: " + long_body.substr(0, 500),
         false},
        // A broken reply: the reader's position, never the key it had read.
        {ScriptedReply::text(200, R"({"apiKey": "sk-velto-leaked)"), std::nullopt,
         "Exchange response was not valid JSON: ", false},
        {ScriptedReply::text(200, R"({"apiKey": "sk-velto-exchange", "n": -1e400})"), std::nullopt,
         "Exchange response was not valid JSON: number overflow parsing '-1e400'", false},
        {ScriptedReply::json(200, {{"apiKey", "sk-velto-ex"}}), ScriptedReply::json(403, {{"message", "no"}}),
         "Wallet API key issue failed with HTTP 403: {\"message\":\"no\"}", true},
    };
    for (const auto& c : cases) {
        // The issue route is reset to 404 on each pass. The before count then shows whether this
        // pass asked for a key.
        service.on("POST", "/admin/api-keys/issue", ScriptedReply::json(404, {}));
        exchange_replies(c.exchange);
        if (c.issue) issue_replies(*c.issue);
        const std::size_t before = requests_to("/admin/api-keys/issue").size();
        const std::string text = login_failure();
        // Expected texts ending in ": " are matched as a prefix, because the parser's position
        // text follows them.
        if (c.text.ends_with(": ")) {
            EXPECT_THAT(text, ::testing::StartsWith(c.text + "parse error at line 1"));
        } else {
            EXPECT_EQ(text, c.text);
        }
        EXPECT_EQ(requests_to("/admin/api-keys/issue").size() > before, c.issued) << c.text;
    }
}

TEST_F(BrowserLogin, AnUnreachableServiceIsASendFailure) {
    const std::string origin = service.origin();
    LoginWithRouterArgs call = args(origin);
    {
        // Nothing listens at the address any more.
        FakeService gone;
        call.siteUrl = gone.origin();
    }
    // The exchange is the first request to the site, so its send failure is what the login
    // reports.
    EXPECT_THAT(login_failure(call), ::testing::StartsWith("Exchange request failed: "));
}

}  // namespace
}  // namespace velto::account
