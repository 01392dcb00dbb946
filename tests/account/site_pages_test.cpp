/*
 * Tests the page-opening functions and their commands. validate_page_path trims a page path and
 * refuses one that is empty, not site-relative or holding a control character. open_site_page
 * joins the normalised site address and the checked path into one URL and hands it to a browser.
 * open_external_url opens only http and https addresses. A FakeBrowser records each URL it is
 * given, so the tests check both the exact address and that nothing opened when a request is
 * refused. The last test goes through the command table with fake services.
 */
#include "account/site_pages.hpp"

#include <gtest/gtest.h>

#include "base/error.hpp"
#include "bridge/executor.hpp"
#include "shell/command_table.hpp"
#include "support/fake_browser.hpp"
#include "support/fake_services.hpp"

namespace velto::account {
namespace {

using velto::test::FakeBrowser;

// Runs the action and returns the Error text it throws, or "no failure" when it returns normally,
// so comparing with an expected message also catches a call that wrongly succeeded. Exceptions
// other than Error propagate and fail the test.
std::string failure_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& error) {
        return error.what();
    }
    return "no failure";
}

TEST(SitePages, PagePathChecks) {
    const std::pair<std::string, std::string> accepted[] = {
        {"/", "/"},
        {"  /wallet/topup?amount=10#pay \t", "/wallet/topup?amount=10#pay"},
        {"\xC2\x85/share\n", "/share"},  // U+0085 and a line feed at the ends are trimmed first
        {"/价格", "/价格"},
        {"/a\\b", "/a\\b"},
    };
    // Accepted paths come back trimmed, with a query, a fragment, non-ASCII characters and a
    // backslash kept as they are.
    for (const auto& [path, trimmed] : accepted) EXPECT_EQ(validate_page_path(path), trimmed) << path;

    // Refused: blank after trimming; starting with "//" or two backslashes; lacking a leading "/";
    // or carrying a scheme. Any control character inside is refused too, including U+0085 and
    // U+009F in UTF-8, DEL and an embedded NUL, which is built with an explicit length so the
    // string is not cut there.
    const std::pair<std::string, std::string> refused[] = {
        {"", "页面路径不能为空。"},
        {" \t ", "页面路径不能为空。"},
        {"//evil.example/x", "页面路径必须是站内相对路径。"},
        {"wallet", "页面路径必须是站内相对路径。"},
        {"\\\\evil.example", "页面路径必须是站内相对路径。"},
        {"https://evil.example/", "页面路径必须是站内相对路径。"},
        {"/a\nb", "页面路径包含非法字符。"},
        {"/a\tb", "页面路径包含非法字符。"},
        {"/a\xC2\x85" "b", "页面路径包含非法字符。"},
        {"/a\xC2\x9F" "b", "页面路径包含非法字符。"},
        {"/a\x7F" "b", "页面路径包含非法字符。"},
        {std::string("/a\0b", 4), "页面路径包含非法字符。"},
    };
    for (const auto& [path, text] : refused)
        EXPECT_EQ(failure_of([&] { validate_page_path(path); }), text) << path;
}

TEST(SitePages, OpensThePlainPageOrTheBridge) {
    struct Case {
        SitePageRequest request;
        std::string opened;
    };
    // A request is the site address, the path, then token, user id and username. The bridge page
    // opens only when all three credentials are present and non-blank: each is trimmed and
    // form-encoded (space as "+", "&" as %26), and the whole path is percent-encoded into
    // return_to. Otherwise the plain page opens with no credentials. The site address is
    // normalised first, so case, spaces and a trailing /v1 go, but /app is kept and a space in the
    // path becomes %20.
    const Case cases[] = {
        {{"https://veltorouter.com/", "/dashboard", {}, {}, {}}, "https://veltorouter.com/dashboard"},
        {{" HTTPS://VeltoRouter.com/v1/ ", "/wallet?tab=pay", {}, {}, {}}, "https://veltorouter.com/wallet?tab=pay"},
        // One credential blank: the plain page, carrying none of them.
        {{"https://veltorouter.com", "/share", "tok-1", "u-1", " "}, "https://veltorouter.com/share"},
        {{"https://veltorouter.com", "/share", std::nullopt, "u-1", "ann"}, "https://veltorouter.com/share"},
        {{"https://veltorouter.com", "/wallet/topup?amount=10&x=1", " tok 1 ", "u-1", "Ann & Bo"},
         "https://veltorouter.com/auth/bridge?token=tok+1&user_id=u-1&username=Ann+%26+Bo"
         "&return_to=%2Fwallet%2Ftopup%3Famount%3D10%26x%3D1"},
        {{"http://127.0.0.1:8080/app/", "/a b", {}, {}, {}}, "http://127.0.0.1:8080/app/a%20b"},
    };
    for (const auto& c : cases) {
        FakeBrowser browser;
        open_site_page(c.request, browser);
        EXPECT_EQ(browser.opened(), std::vector<std::string>{c.opened}) << c.request.path;
    }
}

TEST(SitePages, NothingStartsForARefusedPage) {
    const std::pair<SitePageRequest, std::string> cases[] = {
        {{"", "/x", {}, {}, {}}, "Invalid site URL: relative URL without a base"},
        {{"https://veltorouter.com", "//evil.example", "t", "u", "n"}, "页面路径必须是站内相对路径。"},
        {{"https://veltorouter.com", "/a\rb", "t", "u", "n"}, "页面路径包含非法字符。"},
    };
    // Each refusal is checked for its text and for an untouched FakeBrowser. A bad site address,
    // an off-site path and a path with a carriage return all stop before anything opens, even when
    // full credentials are given.
    for (const auto& [request, text] : cases) {
        FakeBrowser browser;
        EXPECT_EQ(failure_of([&] { open_site_page(request, browser); }), text);
        EXPECT_TRUE(browser.opened().empty());
    }
}

TEST(SitePages, ExternalAddresses) {
    // External URLs are parsed and reserialised: the scheme and host are lowercased, the default
    // port is dropped and a space is percent-encoded, while path case is kept.
    const std::pair<std::string, std::string> opened[] = {
        {"  HTTPS://Example.COM/Download  ", "https://example.com/Download"},
        {"http://example.com:80/a?b#c", "http://example.com/a?b#c"},
        {"https://user@example.com/x y", "https://user@example.com/x%20y"},
    };
    for (const auto& [url, text] : opened) {
        FakeBrowser browser;
        open_external_url(url, browser);
        EXPECT_EQ(browser.opened(), std::vector<std::string>{text}) << url;
    }
    // Parsed URLs of other schemes are refused with one message. Text that does not parse fails
    // with the parser's own reason behind "Invalid URL:", the same reasons site addresses give
    // under their own prefix.
    const std::pair<std::string, std::string> refused[] = {
        {"mailto:someone@example.com", "Only http and https URLs can be opened."},
        {"file:///etc/passwd", "Only http and https URLs can be opened."},
        {"javascript:alert(1)", "Only http and https URLs can be opened."},
        {"velto://x", "Only http and https URLs can be opened."},
        {"example.com", "Invalid URL: relative URL without a base"},
        {"https://exa mple.com", "Invalid URL: invalid domain character"},
    };
    for (const auto& [url, text] : refused) {
        FakeBrowser browser;
        EXPECT_EQ(failure_of([&] { open_external_url(url, browser); }), text) << url;
        EXPECT_TRUE(browser.opened().empty()) << url;
    }
}

// An opener failure set through fail_with comes back with the command's "Could not open external
// URL:" prefix in front.
TEST(SitePages, OpenerFailureIsTheCommandsError) {
    FakeBrowser browser;
    browser.fail_with("program not found");
    EXPECT_EQ(failure_of([&] { open_external_url("https://example.com", browser); }),
              "Could not open external URL: program not found");
}

// Commands are looked up by name and run with an ArgumentReader over JSON arguments.
// open_site_page reads its fields under "options", while open_external_url reads "url" at the top
// level. Both must answer the JSON text null, and the shared FakeBrowser must show both openings
// in call order.
TEST(SitePages, CommandsAnswerNullAfterStartingTheBrowser) {
    test::WindowlessApp app;
    auto browser = std::make_shared<FakeBrowser>();
    test::FakeServices services{app, {.executor = make_default_executor(), .browser = browser}};
    const nlohmann::json site_args = {{"options", {{"siteUrl", "https://veltorouter.com"}, {"path", "/wallet"}}}};
    EXPECT_EQ(find_command("open_site_page")->run(ArgumentReader("open_site_page", site_args, false), services), "null");
    const nlohmann::json url_args = {{"url", "https://example.com/a"}};
    EXPECT_EQ(find_command("open_external_url")->run(ArgumentReader("open_external_url", url_args, false), services),
              "null");
    EXPECT_EQ(browser->opened(), (std::vector<std::string>{"https://veltorouter.com/wallet", "https://example.com/a"}));
}

}  // namespace
}  // namespace velto::account
