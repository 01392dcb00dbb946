/*
 * Tests the rules for the page. serve_asset answers a host and path from a PageOptions table with
 * a status, a body and headers. classify_navigation sorts URIs against our origin, the envelope
 * functions wrap a value or an error text as JSON, and parse_page_message checks a call from the
 * page. test_page supplies a small in-memory table whose loader also throws for one path, so that
 * the server-error case can be reached. refusal turns a parse outcome into a string so that cases
 * can be compared as text.
 */
#include "platform/page_rules.hpp"

#include <map>

#include <gtest/gtest.h>

#include "base/error.hpp"

namespace velto::platform {
namespace {

// The loader answers two files, gives nullopt for any other path and throws Error for /broken.css;
// the content type depends only on a .js ending.
PageOptions test_page() {
    PageOptions page;
    page.load = [](std::string_view path) -> std::optional<std::string> {
        // std::less<> lets find take the string_view directly, without building a std::string for
        // each lookup.
        static const std::map<std::string, std::string, std::less<>> files = {{"/index.html", "<html></html>"},
                                                                               {"/assets/app.js", "run()"}};
        if (path == "/broken.css") throw Error("Could not decompress /broken.css: corrupt brotli stream");
        auto it = files.find(path);
        if (it == files.end()) return std::nullopt;
        return it->second;
    };
    page.content_type = [](std::string_view path) {
        return std::string(path.ends_with(".js") ? "text/javascript; charset=utf-8" : "text/html; charset=utf-8");
    };
    page.content_security_policy = "default-src 'self'";
    return page;
}

// Gives the first header with exactly this name, or an empty string when none matches.
std::string header(const AssetResponse& response, const std::string& name) {
    for (const auto& [key, value] : response.headers)
        if (key == name) return value;
    return "";
}

TEST(ServeAsset, ServesKnownPathsWithTheirTypeAndThePolicyInTheHeaders) {
    PageOptions page = test_page();
    AssetResponse script = serve_asset(page, "localhost", "/assets/app.js");
    EXPECT_EQ(script.status, 200);
    EXPECT_EQ(script.body, "run()");
    EXPECT_EQ(header(script, "Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_EQ(header(script, "Content-Security-Policy"), "default-src 'self'");
    EXPECT_EQ(serve_asset(page, "localhost", "/index.html").body, "<html></html>");
}

TEST(ServeAsset, AnswersNotFoundForPathsAndHostsOutsideTheTable) {
    PageOptions page = test_page();
    // Lookup is exact and case-sensitive, a path without its leading slash and the bare root are
    // not in the table, and any host other than localhost, the empty one included, gets 404.
    for (auto [host, path] : {std::pair{"localhost", "/assets/app.js.map"}, {"localhost", "/"},
                              {"localhost", "/INDEX.HTML"}, {"localhost", "index.html"}, {"evil.test", "/index.html"},
                              {"", "/index.html"}}) {
        AssetResponse response = serve_asset(page, host, path);
        EXPECT_EQ(response.status, 404) << host << path;
        EXPECT_EQ(response.body, "Not found");
    }
}

TEST(ServeAsset, ACorruptEntryIsAServerErrorWithTheReason) {
    // The loader's exception text becomes the body of a 500 answer instead of escaping
    // serve_asset.
    AssetResponse response = serve_asset(test_page(), "localhost", "/broken.css");
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, "Could not decompress /broken.css: corrupt brotli stream");
}

TEST(ClassifyNavigation, KeepsFramesOnOurOriginAndSendsWebAddressesToTheBrowser) {
    struct Case {
        const char* uri;
        NavigationVerdict verdict;
    };
    // Only the exact host localhost on the velto scheme is allowed, and a longer host or a user
    // part before @ is refused. http and https, in either case, go to the browser, and every other
    // scheme or an empty URI is refused.
    const Case cases[] = {
        {"velto://localhost/index.html", NavigationVerdict::allow},
        {"velto://localhost", NavigationVerdict::allow},
        {"velto://localhost/index.html#/login", NavigationVerdict::allow},
        {"velto://localhost.evil.test/index.html", NavigationVerdict::refuse},
        {"velto://localhost@evil.test/", NavigationVerdict::refuse},
        {"velto://other/index.html", NavigationVerdict::refuse},
        {"https://veltorouter.com/pricing", NavigationVerdict::open_in_browser},
        {"HTTP://example.test/", NavigationVerdict::open_in_browser},
        {"file:///home/user/dropped.txt", NavigationVerdict::refuse},
        {"about:blank", NavigationVerdict::refuse},
        {"data:text/html,<script>1</script>", NavigationVerdict::refuse},
        {"javascript:alert(1)", NavigationVerdict::refuse},
        {"mailto:someone@example.test", NavigationVerdict::refuse},
        {"", NavigationVerdict::refuse},
    };
    for (const Case& c : cases) EXPECT_EQ(classify_navigation(c.uri, "velto://localhost"), c.verdict) << c.uri;
}

TEST(Envelope, CarriesValueOrErrorTextAsOneJsonString) {
    // The value is embedded as parsed JSON, not as a quoted string, and the keys come out in
    // alphabetical order, so error comes before ok.
    EXPECT_EQ(resolve_envelope("{\"a\":[1,2]}"), "{\"ok\":true,\"value\":{\"a\":[1,2]}}");
    EXPECT_EQ(resolve_envelope("null"), "{\"ok\":true,\"value\":null}");
    EXPECT_EQ(reject_envelope("Command x not found"), "{\"error\":\"Command x not found\",\"ok\":false}");
    // Parsing the envelope back shows that quotes, a newline and non-ASCII text survive the
    // escaping.
    nlohmann::json quoted = nlohmann::json::parse(reject_envelope("say \"hi\"\n登录"));
    EXPECT_EQ(quoted["error"], "say \"hi\"\n登录");
    // Invalid UTF-8 in an error text must not turn into a failure of its own.
    EXPECT_FALSE(nlohmann::json::parse(reject_envelope("bad \xff byte"))["error"].get<std::string>().empty());
}

TEST(ParsePageMessage, ReadsNameAndArgumentsAndRefusesMalformedCalls) {
    // A missing or null args becomes an empty object, and raw_bytes is set only when bytes is true
    // and no args member is given.
    PageMessage message = parse_page_message(R"({"cmd":"detect_agent","args":{"agentId":"codex-cli"}})");
    EXPECT_EQ(message.name, "detect_agent");
    EXPECT_EQ(message.args, nlohmann::json({{"agentId", "codex-cli"}}));
    EXPECT_EQ(parse_page_message(R"({"cmd":"restart_app"})").args, nlohmann::json::object());
    EXPECT_EQ(parse_page_message(R"({"cmd":"restart_app","args":null})").args, nlohmann::json::object());
    EXPECT_FALSE(parse_page_message(R"({"cmd":"restart_app"})").raw_bytes);
    const PageMessage bytes = parse_page_message(R"({"cmd":"detect_agent","bytes":true})");
    EXPECT_TRUE(bytes.raw_bytes);
    EXPECT_EQ(bytes.args, nlohmann::json::object());
    EXPECT_FALSE(parse_page_message(R"({"cmd":"detect_agent","args":{"agentId":"x"},"bytes":true})").raw_bytes);

    // Each of these must throw: empty text, a non-object, a missing or non-string cmd, and an args
    // that is an array or a string.
    for (const char* bad : {"", "[]", "\"text\"", R"({"args":{}})", R"({"cmd":1})", R"({"cmd":"x","args":[1]})",
                            R"({"cmd":"x","args":"a"})"}) {
        EXPECT_THROW(parse_page_message(bad), Error) << bad;
    }
}

// Gives the error text of a refused message, or "read" when parsing succeeds.
std::string refusal(const std::string& message) {
    try {
        parse_page_message(message);
    } catch (const Error& error) {
        return error.what();
    }
    return "read";
}

TEST(ParsePageMessage, ALoneSurrogateIsNamedWhereItStands) {
    const std::pair<std::string, std::string> cases[] = {
        {R"({"cmd":"detect_agent","args":{"agentId":"\ud800"}})",
         "invalid args `agentId` for command `detect_agent`: invalid value: a string with a lone surrogate, "
         "expected valid Unicode text"},
        {R"({"cmd":"smoke_test","args":{"options":{"apiKey":"k\udc00x"}}})",
         "invalid args `options` for command `smoke_test`: invalid value: a string with a lone surrogate, "
         "expected valid Unicode text"},
        {R"({"cmd":"x\ud800","args":{}})", "Invalid call: `cmd` is not valid Unicode text"},
        // The bridge does not fix the order of the members: a name read after the failing argument counts.
        {R"({"args":{"a":"\ud800"},"cmd":"x"})",
         "invalid args `a` for command `x`: invalid value: a string with a lone surrogate, expected valid Unicode text"},
        {R"({"args":{"a":"\ud83d\ude00\\ud800\udfff"},"cmd":"y\ud83d\ude00"})",
         "invalid args `a` for command `y\xf0\x9f\x98\x80`: invalid value: a string with a lone surrogate, expected valid "
         "Unicode text"},
        {R"({"args":{"a":"\ud800"}})", "Invalid call: the message holds a string that is not valid Unicode text"},
        // A pair is text.
        {R"({"cmd":"x","args":{"a":"\ud83d\ude00"}})", "read"},
        {R"({"cmd":"x","args":{"a":1}} trailing)", "Invalid call: the message is not an object"},
    };
    for (const auto& [message, text] : cases) EXPECT_EQ(refusal(message), text) << message;
}

TEST(ParsePageMessage, DeepNestingIsRefusedBeforeAnythingIsBuilt) {
    // Builds agentId as the given number of nested empty arrays; for example, 2 gives [[]].
    const auto nested = [](int levels) {
        return R"({"cmd":"detect_agent","args":{"agentId":)" + std::string(levels, '[') + std::string(levels, ']') + "}}";
    };
    // The message and args objects count as two levels.
    EXPECT_EQ(refusal(nested(kMaxMessageDepth - 2)), "read");
    // One array more than the previous call pushes the total depth past kMaxMessageDepth.
    EXPECT_EQ(refusal(nested(kMaxMessageDepth - 1)), "Invalid call: the message is nested deeper than 128 levels");
    // Far beyond what a recursive copy survives.
    EXPECT_EQ(refusal(nested(200000)), "Invalid call: the message is nested deeper than 128 levels");
}

}  // namespace
}  // namespace velto::platform
