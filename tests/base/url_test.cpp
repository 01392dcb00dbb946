/*
 * Checks Url parsing against reference cases read from data/url_cases.json, then against
 * hand-written expectations for newer standard rules, component access, failure reasons and
 * ill-formed UTF-8. Further tests cover the path, query and fragment setters, appending
 * form-encoded query pairs, form_encode and form_decode, and trim_unicode_whitespace. Url::parse
 * returns a ParseResult that tests true on success and holds the Url in url, or the reason in
 * error otherwise. parse_or_throw turns a failure into an Error carrying a caller-given prefix.
 */
#include "base/url.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace velto::url {
namespace {

// The reference cases store the port as text, empty when absent, so the optional port is turned
// into that form.
std::string port_text(const Url& url) { return url.port() ? std::to_string(*url.port()) : ""; }

// The expected results come from an independent implementation (see data/gen_url_cases.mjs).
TEST(UrlParse, AgreesWithTheReferenceCases) {
    // The case file is found beside this source through __FILE__, so the source tree must be
    // present when the test runs.
    std::ifstream file(std::filesystem::path(__FILE__).parent_path() / "data" / "url_cases.json");
    ASSERT_TRUE(file) << "url_cases.json is missing";
    const nlohmann::json cases = nlohmann::json::parse(file);
    // The size check catches an empty or truncated case file, which would otherwise pass with few
    // or no checks.
    ASSERT_GT(cases.size(), 100u);
    for (const auto& c : cases) {
        const std::string input = c.at("input");
        // The input is dumped as JSON, so control characters and odd bytes show up visibly in the
        // trace.
        SCOPED_TRACE("input " + nlohmann::json(input).dump() + (c.contains("base") ? " base " + c["base"].dump() : ""));
        std::optional<Url> base;
        // A base is parsed first and must itself succeed; the input is then resolved against it,
        // while a case without a base passes nullptr.
        if (c.contains("base")) {
            auto parsed_base = Url::parse(c["base"].get<std::string>());
            ASSERT_TRUE(parsed_base) << parsed_base.error;
            base = *parsed_base.url;
        }
        ParseResult result = Url::parse(input, base ? &*base : nullptr);
        // A case marked as a failure must be refused with a non-empty reason; on a wrong success,
        // the message shows what was produced.
        if (c.value("failure", false)) {
            EXPECT_FALSE(result) << "parsed as " << result.url->serialize();
            if (!result) {
                EXPECT_FALSE(result.error.empty());
            }
            continue;
        }
        if (!result) {
            ADD_FAILURE() << "failed with " << result.error;
            continue;
        }
        const Url& url = *result.url;
        EXPECT_EQ(url.serialize(), c.at("href").get<std::string>());
        EXPECT_EQ(url.host().value_or(""), c.at("hostname").get<std::string>());
        EXPECT_EQ(port_text(url), c.at("port").get<std::string>());
        EXPECT_EQ(url.path(), c.at("pathname").get<std::string>());
        // A serialised URL reads back as itself.
        ParseResult again = Url::parse(url.serialize());
        EXPECT_TRUE(again && again.url->serialize() == url.serialize()) << "reads back as " << again.error;
    }
}

// Where the reference implementation on the build machine predates the current standard, we follow
// the standard: ".." at the root of a non-special URL leaves "/", an ACE label that decodes to
// plain ASCII is refused, and a reference against an opaque base must begin with "#".
TEST(UrlParse, FollowsTheCurrentStandardWhereTheReferenceIsOlder) {
    EXPECT_EQ(Url::parse_or_throw("foo://h/..", "x").serialize(), "foo://h/");
    EXPECT_EQ(Url::parse_or_throw("a:/..", "x").serialize(), "a:/");
    EXPECT_EQ(Url::parse("http://xn--a-/").error, "invalid international domain name");
    EXPECT_EQ(Url::parse("http://xn--80-.com/").error, "invalid international domain name");
    // Against an opaque base such as mailto:a, only a fragment-only reference resolves; it
    // replaces the fragment and keeps the path.
    Url base = Url::parse_or_throw("mailto:a", "x");
    EXPECT_FALSE(Url::parse("b#c", &base));
    EXPECT_EQ(Url::parse_or_throw("#c", "x", &base).serialize(), "mailto:a#c");
}

TEST(UrlParse, ComponentsOfAFullAddress) {
    // Scheme and host are lowercased, and %65 in the user name stays undecoded. The userinfo ends
    // at the last '@', so the earlier '@' becomes part of the password and is percent-encoded as
    // %40.
    Url url = Url::parse_or_throw("HTTPS://Us%65r:p@ss@Example.COM:8443/a/b?x=1&y#frag", "Invalid URL");
    EXPECT_EQ(url.scheme(), "https");
    EXPECT_TRUE(url.is_special());
    EXPECT_EQ(url.username(), "Us%65r");
    EXPECT_EQ(url.password(), "p%40ss");
    EXPECT_EQ(url.host(), "example.com");
    EXPECT_EQ(url.port(), 8443);
    EXPECT_EQ(url.path(), "/a/b");
    EXPECT_EQ(url.query(), "x=1&y");
    EXPECT_EQ(url.fragment(), "frag");
    EXPECT_FALSE(url.has_opaque_path());

    Url bare = Url::parse_or_throw("mailto:someone@example.com", "Invalid URL");
    EXPECT_TRUE(bare.has_opaque_path());
    EXPECT_FALSE(bare.host());
    EXPECT_FALSE(bare.query());
    EXPECT_FALSE(bare.fragment());
    // A bare '?' or '#' gives an empty string, unlike the mailto case above, where query and
    // fragment are absent.
    EXPECT_EQ(Url::parse_or_throw("http://h/?#", "x").query(), "");
    EXPECT_EQ(Url::parse_or_throw("http://h/?#", "x").fragment(), "");
}

TEST(UrlParse, FailuresCarryOneLineTexts) {
    // Each refused input yields a fixed one-line reason. foo.09 goes to the IPv4 parser because
    // its last label is numeric and fails there; a%25b fails because its host decodes to text
    // containing '%'.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "relative URL without a base"},
        {"veltorouter.com", "relative URL without a base"},
        {"//veltorouter.com", "relative URL without a base"},
        {"https://veltorouter.com:65536", "invalid port number"},
        {"https://veltorouter.com:12ab", "invalid port number"},
        {"https://", "empty host"},
        {"https://user@/", "empty host"},
        {"https://:443/", "empty host"},
        {"http://256.0.0.1/", "invalid IPv4 address"},
        {"http://1.2.3.4.5/", "invalid IPv4 address"},
        {"http://foo.09/", "invalid IPv4 address"},
        {"http://[::1/", "invalid IPv6 address"},
        {"http://[1:2:3:4:5:6:7:8:9]/", "invalid IPv6 address"},
        {"http://a b/", "invalid domain character"},
        {"http://a%25b/", "invalid domain character"},
        {"foo://a<b/", "invalid domain character"},
        {"http://xn--a.com/", "invalid international domain name"},
        {"http://a\u200cb.com/", "invalid international domain name"},
    };
    for (const auto& [input, error] : cases) {
        ParseResult result = Url::parse(input);
        EXPECT_FALSE(result) << input;
        EXPECT_EQ(result.error, error) << input;
    }
    Url base = Url::parse_or_throw("mailto:a", "x");
    EXPECT_EQ(Url::parse("b", &base).error, "relative URL with an opaque base");

    // parse_or_throw raises an Error whose text is the given prefix, a colon and the parse reason;
    // a lone space trims to an empty, relative input.
    try {
        Url::parse_or_throw(" ", "Invalid site URL");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Invalid site URL: relative URL without a base");
    }
}

TEST(UrlParse, IllFormedUtf8IsReadAsReplacementCharacters) {
    // In the path, the two ill-formed bytes become two replacement characters, each
    // percent-encoded as %EF%BF%BD. In a host, the ill-formed byte fails the international domain
    // name check instead.
    EXPECT_EQ(Url::parse_or_throw("http://h/\xff\xc3", "x").path(), "/%EF%BF%BD%EF%BF%BD");
    EXPECT_EQ(Url::parse("http://\xff.com/").error, "invalid international domain name");
}

TEST(UrlSetters, PathQueryAndFragment) {
    Url url = Url::parse_or_throw("https://example.com/a/b?q=1#f", "x");
    // Setting the path resolves ".." and percent-encodes space, '?' and '#' so they stay part of
    // the path, leaving query and fragment alone. An empty or slashless path on a special URL gets
    // a leading '/'.
    url.set_path("/x/../y z?#");
    EXPECT_EQ(url.serialize(), "https://example.com/y%20z%3F%23?q=1#f");
    url.set_path("");
    EXPECT_EQ(url.path(), "/");
    url.set_path("no-slash");
    EXPECT_EQ(url.path(), "/no-slash");
    url.set_query("a b#c");
    EXPECT_EQ(url.serialize(), "https://example.com/no-slash?a%20b%23c#f");
    url.set_query(std::nullopt);
    url.set_fragment(std::nullopt);
    EXPECT_EQ(url.serialize(), "https://example.com/no-slash");
    url.set_fragment("a b");
    EXPECT_EQ(url.serialize(), "https://example.com/no-slash#a%20b");

    Url other = Url::parse_or_throw("foo://h/a", "x");
    other.set_path("");
    EXPECT_EQ(other.serialize(), "foo://h");

    // An opaque path ignores set_path. Removing the fragment strips the trailing space of the
    // opaque path, as the URL standard does, so "a b " serialises as mailto:a b.
    Url opaque = Url::parse_or_throw("mailto:a b #x", "x");
    opaque.set_path("/other");
    EXPECT_EQ(opaque.path(), "a b ");
    opaque.set_fragment(std::nullopt);
    EXPECT_EQ(opaque.serialize(), "mailto:a b");
}

TEST(UrlSetters, AppendQueryPairsKeepsTheExistingQuery) {
    // Pairs are form-encoded: space becomes '+', and '&', '=', '/' and '?' inside names and values
    // are percent-encoded, so they cannot split or end a pair.
    const QueryPairs pairs = {{"user name", "a&b=c"}, {"return_to", "/top-up?amount=5"}};
    const std::string encoded = "user+name=a%26b%3Dc&return_to=%2Ftop-up%3Famount%3D5";
    struct Case {
        const char* start;
        std::string expected;
    };
    // New pairs join an existing query with '&', a bare '?' gets no separator, and a fragment
    // stays after the query; the reparse checks that the result is stable.
    for (const Case& c : {Case{"https://example.com/auth/bridge", "https://example.com/auth/bridge?" + encoded},
                          Case{"https://example.com/p?", "https://example.com/p?" + encoded},
                          Case{"https://example.com/p?x=1#f", "https://example.com/p?x=1&" + encoded + "#f"}}) {
        Url url = Url::parse_or_throw(c.start, "x");
        url.append_query_pairs(pairs);
        EXPECT_EQ(url.serialize(), c.expected) << c.start;
        EXPECT_EQ(Url::parse_or_throw(url.serialize(), "x").serialize(), c.expected);
    }
    Url url = Url::parse_or_throw("https://example.com/", "x");
    // An empty list changes nothing, not even adding a '?'.
    url.append_query_pairs({});
    EXPECT_EQ(url.serialize(), "https://example.com/");
}

TEST(FormEncoding, EncodesAndDecodesPairs) {
    // form_encode keeps letters, digits and -_.* as they are, writes space as '+', and
    // percent-encodes everything else, including '+', '~' and UTF-8 bytes.
    EXPECT_EQ(form_encode({{"redirect_uri", "http://127.0.0.1:5173/callback"}, {"state", "aZ09-_.*"}}),
              "redirect_uri=http%3A%2F%2F127.0.0.1%3A5173%2Fcallback&state=aZ09-_.*");
    EXPECT_EQ(form_encode({{"phonenumber", "+86 138"}, {"x", "~!'()ü"}}), "phonenumber=%2B86+138&x=%7E%21%27%28%29%C3%BC");
    EXPECT_EQ(form_encode({{"", ""}}), "=");
    EXPECT_EQ(form_encode({}), "");

    // form_decode splits on '&' and skips empty pieces. It splits each piece at its first '=',
    // gives an empty value to a piece without '=', and keeps repeated names in order. It reads '+'
    // as a space and keeps malformed percent escapes as literal text.
    const std::vector<std::pair<std::string, QueryPairs>> cases = {
        {"code=a+b%2Bc&state=%E4%B8%AD", {{"code", "a b+c"}, {"state", "\u4e2d"}}},
        {"code=1&code=2", {{"code", "1"}, {"code", "2"}}},
        {"&&a&=b&c=&d=e=f&", {{"a", ""}, {"", "b"}, {"c", ""}, {"d", "e=f"}}},
        {"x=%zz%4&y=%ff", {{"x", "%zz%4"}, {"y", "\ufffd"}}},
        // A cut three-byte sequence is one replacement, and the byte that cut it stays (as every other
        // decoder of the core and the browsers decode; this one once wrote a replacement per byte).
        {"s=%E2%82A", {{"s", "\ufffdA"}}},
        {"s=%F0%9F%98%E4%B8%AD", {{"s", "\ufffd\u4e2d"}}},
        {"", {}},
    };
    for (const auto& [query, pairs] : cases) EXPECT_EQ(form_decode(query), pairs) << query;

    const QueryPairs round = {{"a b", "c&d=e+f"}, {"ü", "/x?y#z%"}};
    EXPECT_EQ(form_decode(form_encode(round)), round);
    EXPECT_EQ(Url::parse_or_throw("http://127.0.0.1/callback?code=x%20y&auth_token=t", "x").query_pairs(),
              (QueryPairs{{"code", "x y"}, {"auth_token", "t"}}));
}

TEST(UnicodeWhiteSpace, TrimsEveryWhiteSpaceCharacterAtTheEnds) {
    // Every Unicode white-space character is removed at either end, including NEL, no-break space
    // and the line and paragraph separators, but never inside the text.
    EXPECT_EQ(trim_unicode_whitespace(" \t\n\v\f\r\u0085\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000a b"
                                      "\u3000\u00a0 \u2029"),
              "a b");
    EXPECT_EQ(trim_unicode_whitespace("\u200ba\u200b"), "\u200ba\u200b");  // zero-width space is not white space
    EXPECT_EQ(trim_unicode_whitespace("a\u3000\u3000b"), "a\u3000\u3000b");
    EXPECT_EQ(trim_unicode_whitespace("\u3000"), "");
    EXPECT_EQ(trim_unicode_whitespace(""), "");
    EXPECT_EQ(trim_unicode_whitespace("a\xe3\x80"), "a\xe3\x80");  // a cut-off sequence stays
    // A stray byte at the start stops the trim, so the space after it is no longer at an end and
    // stays.
    EXPECT_EQ(trim_unicode_whitespace("\x80 a"), "\x80 a");
}

}  // namespace
}  // namespace velto::url
