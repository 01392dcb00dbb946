/*
 * Pins the readers that turn service replies into values. It covers Unicode trimming and pickers
 * that take a member of a JSON object as a string, number, signed or unsigned integer. It also
 * covers unwrapping of a data member, required-field checks, the error text taken from a failed
 * body, the status-and-JSON check, site headers and the text of an HTTP error chain. Most tests
 * are tables of input against exact output, spelling out when a member decides, is passed over or
 * yields nothing.
 */
#include "account/reply_readers.hpp"

#include <cmath>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "account/service_http.hpp"
#include "base/error.hpp"

namespace velto::account {
namespace {

using nlohmann::json;

TEST(TrimUnicode, RemovesUnicodeWhiteSpaceOnBothEndsOnly) {
    // Trimming removes Unicode white space as well as ASCII, only at the two ends, and may leave
    // an empty string.
    EXPECT_EQ(trim_unicode(" \t\n x y \r\n"), "x y");
    EXPECT_EQ(trim_unicode("\xE3\x80\x80" "key\xC2\xA0"), "key");           // ideographic space, no-break space
    EXPECT_EQ(trim_unicode("\xE2\x80\xA8" "a\xE2\x80\x83"), "a");           // line separator, em space
    EXPECT_EQ(trim_unicode("\xE2\x80\x8B" "a"), "\xE2\x80\x8B" "a");        // zero-width space is not white space
    EXPECT_EQ(trim_unicode("  \xE4\xB8\xAD  "), "\xE4\xB8\xAD");
    EXPECT_EQ(trim_unicode(" \xE3\x80\x80 "), "");
}

TEST(PickJsonString, FirstStringMemberDecidesAndBlankIsAbsent) {
    struct Case {
        const char* reply;
        std::optional<std::string> expected;
    };
    // Keys are tried in order and non-strings are passed over. The first string decides even when
    // it trims to blank, which yields nothing rather than trying "b"; a non-object reply yields
    // nothing.
    const Case cases[] = {
        {R"({"a": 5, "b": " text "})", "text"},       // a number is passed over
        {R"({"a": "  ", "b": "text"})", std::nullopt},  // a blank text decides: absent
        {R"({"a": null, "b": "x"})", "x"},
        {R"({"b": "\u3000x\u00a0"})", "x"},
        {R"({"c": "x"})", std::nullopt},
        {R"(["a"])", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(pick_json_string(json::parse(c.reply), {"a", "b"}), c.expected) << c.reply;
}

TEST(PickJsonNumber, FirstPresentKeyDecides) {
    struct Case {
        const char* reply;
        std::optional<double> expected;
    };
    // The first key present decides whatever its value, so a null "a" yields nothing even with "b"
    // holding 3. Texts are trimmed and read whole as decimal with optional sign, dot and exponent;
    // hex, trailing letters, doubled signs and "nan(1)" are refused. Underflow reads as 0.
    const Case cases[] = {
        {R"({"a": null, "b": 3})", std::nullopt},
        {R"({"a": " 7.25 ", "b": 3})", 7.25},
        {R"({"a": "+1.5e2"})", 150.0},
        {R"({"a": "-.5"})", -0.5},
        {R"({"a": "1."})", 1.0},
        {R"({"a": "12abc"})", std::nullopt},
        {R"({"a": "0x10"})", std::nullopt},
        {R"({"a": "+-1"})", std::nullopt},
        {R"j({"a": "nan(1)"})j", std::nullopt},
        {R"({"a": ""})", std::nullopt},
        {R"({"a": true})", std::nullopt},
        {R"({"b": 12})", 12.0},
        {R"({"a": 18446744073709551615})", 18446744073709551615.0},
        {R"({"a": "1e-400"})", 0.0},
    };
    for (const Case& c : cases) EXPECT_EQ(pick_json_number(json::parse(c.reply), {"a", "b"}), c.expected) << c.reply;

    // Infinity and NaN texts are accepted; NaN is checked with isnan since it never compares
    // equal.
    const auto infinite = pick_json_number(json::parse(R"({"a": "-Infinity"})"), {"a"});
    ASSERT_TRUE(infinite);
    EXPECT_TRUE(std::isinf(*infinite) && *infinite < 0);
    EXPECT_EQ(pick_json_number(json::parse(R"({"a": "1e400"})"), {"a"}), std::numeric_limits<double>::infinity());
    const auto nan = pick_json_number(json::parse(R"({"a": "NaN"})"), {"a"});
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan));
}

TEST(PickJsonInteger, IntegersAndSignedDigitTexts) {
    struct Case {
        const char* reply;
        std::optional<std::int64_t> expected;
    };
    // Only numbers stored as integers count, so 7.0 and 1e2 are refused. Texts must be an optional
    // sign and digits, trimmed, within int64: 9223372036854775807 fits, one more does not, and the
    // most negative value is accepted as text.
    const Case cases[] = {
        {R"({"a": "+7"})", 7},
        {R"({"a": " -42 "})", -42},
        {R"({"a": 7.0})", std::nullopt},
        {R"({"a": 1e2})", std::nullopt},
        {R"({"a": "99999999999999999999"})", std::nullopt},
        {R"({"a": 9223372036854775807})", INT64_MAX},
        {R"({"a": 9223372036854775808})", std::nullopt},
        {R"({"a": "-9223372036854775808"})", INT64_MIN},
        {R"({"a": "1.0"})", std::nullopt},
        {R"({"a": "+"})", std::nullopt},
        {R"({"a": null, "b": 5})", std::nullopt},
        {R"({"b": -5})", -5},
    };
    for (const Case& c : cases) EXPECT_EQ(pick_json_integer(json::parse(c.reply), {"a", "b"}), c.expected) << c.reply;
}

TEST(PickJsonUnsigned, PassesOverMembersThatDoNotQualify) {
    struct Case {
        const char* reply;
        std::optional<std::uint64_t> expected;
    };
    // Here a member that does not qualify is passed over: a number text, a negative and a fraction
    // each fall through to "b", while a null "b" still gives nothing.
    const Case cases[] = {
        {R"({"a": "300", "b": 120})", 120},
        {R"({"a": -1, "b": 60})", 60},
        {R"({"a": 1.5, "b": null})", std::nullopt},
        {R"({"a": 18446744073709551615})", UINT64_MAX},
        {R"({"a": 0})", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(pick_json_unsigned(json::parse(c.reply), {"a", "b"}), c.expected) << c.reply;
}

TEST(UnwrapDataMember, OnlyAnObjectIsUnwrapped) {
    // Only an object under "data" replaces the reply; other data leaves the reply whole.
    EXPECT_EQ(unwrap_data_member(json::parse(R"({"data": {"x": 1}})")), json::parse(R"({"x": 1})"));
    const json array_data = json::parse(R"({"data": [1], "x": 2})");
    EXPECT_EQ(unwrap_data_member(array_data), array_data);
}

TEST(FieldChecks, TrimmedOrTheirOwnTexts) {
    // Values come back trimmed, and a blank one fails with a message beginning with the given
    // field name.
    EXPECT_EQ(require_non_empty(" 138 ", "手机号"), "138");
    try {
        require_non_empty("\xE3\x80\x80", "验证码");
        FAIL();
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "验证码不能为空。");
    }
    // A non-blank token is preferred, otherwise the trimmed key; no token with a blank key fails
    // with the fixed re-login message.
    EXPECT_EQ(require_bearer_token(std::string("  "), std::string(" sk-velto-1 ")), "sk-velto-1");
    EXPECT_EQ(require_bearer_token(std::string(" tok "), std::string("key")), "tok");
    EXPECT_THROW(
        {
            try {
                require_bearer_token(std::nullopt, std::string(" "));
            } catch (const Error& error) {
                EXPECT_STREQ(error.what(), "登录态已失效，请重新登录后再试。");
                throw;
            }
        },
        Error);
    EXPECT_EQ(default_billing_mode(std::nullopt), "wallet_payg");
    EXPECT_EQ(default_billing_mode(std::string("subscription")), "subscription");
    EXPECT_EQ(non_empty_trimmed(std::string(" \t")), std::nullopt);
}

TEST(ErrorMessageFromBody, InnerMessageThenRootMessageThenTheBody) {
    struct Case {
        std::string body;
        std::string message;
    };
    const std::string long_text(300, 'x');
    std::string chinese;
    for (int i = 0; i < 250; ++i) chinese += "\xE4\xB8\xAD";
    std::string chinese_240;
    for (int i = 0; i < 240; ++i) chinese_240 += "\xE4\xB8\xAD";
    // A non-blank string nested at error.message wins. A flat error string or a non-string nested
    // message falls back to the root message, but a blank nested message gives the whole body.
    // Other text is trimmed and cut to 240 characters: 300 x's give 240, and 250 three-byte
    // sequences give 240 whole ones, so the cut counts characters, not bytes.
    const Case cases[] = {
        {R"({"error": {"message": "  bad key  "}, "message": "root"})", "bad key"},
        {R"({"error": {"message": " "}, "message": "root"})", R"({"error": {"message": " "}, "message": "root"})"},
        {R"({"error": "flat", "message": " root "})", "root"},
        {R"({"error": {"message": 5}, "message": "root"})", "root"},
        {"  plain failure \n", "plain failure"},
        {long_text, std::string(240, 'x')},
        {chinese, chinese_240},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(error_message_from_body(c.body), c.message) << c.body;
}

TEST(HttpJsonResponse, StatusAndJsonFailures) {
    const auto failure = [](int status, std::string body) {
        try {
            http_json_response("User profile", ReadReply{status, std::move(body), std::nullopt});
        } catch (const Error& error) {
            return std::string(error.what());
        }
        return std::string("no failure");
    };
    // A 500 status reports the label, the status and the message taken from the body; a 204 with
    // an empty body is still parsed and fails as JSON.
    EXPECT_EQ(failure(500, R"({"error": {"message": " down "}})"), "User profile failed with HTTP 500: down");
    EXPECT_THAT(failure(200, ""), testing::StartsWith("User profile response was not valid JSON: parse error at line 1, column 1"));
    EXPECT_THAT(failure(204, ""), testing::StartsWith("User profile response was not valid JSON: "));
    EXPECT_THAT(failure(200, "{} x"), testing::StartsWith("User profile response was not valid JSON: "));
    // A number too large for a double: the reader's text, not the library's exception name.
    EXPECT_EQ(failure(200, R"({"userId":"u","n":1e400})"),
              "User profile response was not valid JSON: number overflow parsing '1e400'");
    // Success statuses other than 200 pass, and white space around the JSON is accepted.
    EXPECT_EQ(http_json_response("x", ReadReply{201, " {\"a\": 1} \n", std::nullopt}), json::parse(R"({"a": 1})"));
}

TEST(SiteHeaders, OriginAndReferer) {
    platform::HttpRequest request;
    add_site_headers(request, "http://127.0.0.1:8080/app");
    ASSERT_EQ(request.headers.size(), 3u);
    EXPECT_EQ(request.headers[0].name, "accept");
    EXPECT_EQ(request.headers[0].value, "application/json");
    // The second header is the origin, with the path dropped and the port kept; the third is the
    // full address with a slash appended.
    EXPECT_EQ(request.headers[1].value, "http://127.0.0.1:8080");
    EXPECT_EQ(request.headers[2].value, "http://127.0.0.1:8080/app/");
    // An address that does not parse still gives headers.
    EXPECT_EQ(site_origin_header("not a url///"), "not a url");
    // User info stays in the origin while path, query and fragment are dropped.
    EXPECT_EQ(site_origin_header("https://user@veltorouter.com/x?y#z"), "https://user@veltorouter.com");
}

TEST(ErrorChainText, AppendsOnlyCausesNotAlreadyShown) {
    const platform::HttpError error("connection failed for url (http://127.0.0.1:1/x)",
                                    {"Failed to connect to 127.0.0.1 port 1", "Couldn't connect to server",
                                     "connection failed"});
    // Each cause is appended after ": " unless its text already appears: "connection failed" is
    // inside the top message, so it is left out.
    EXPECT_EQ(error_chain_text(error),
              "connection failed for url (http://127.0.0.1:1/x): Failed to connect to 127.0.0.1 port 1: "
              "Couldn't connect to server");
}

}  // namespace
}  // namespace velto::account
