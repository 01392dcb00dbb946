#include "platform/browser_opener.hpp"

#include <gtest/gtest.h>

#include "base/error.hpp"
#include "support/fake_programs.hpp"

namespace velto::platform {
namespace {

TEST(BrowserOpener, StartFormsOfBothPlatforms) {
    const std::string url = "https://veltorouter.com/a b?x=1&y=\"2\"";
    const BrowserStart windows = windows_browser_start(url);
    EXPECT_EQ(windows.program, "rundll32.exe");
    EXPECT_EQ(windows.arguments, (std::vector<std::string>{"url.dll,FileProtocolHandler", url}));
    const BrowserStart xdg = xdg_browser_start(url);
    EXPECT_EQ(xdg.program, "xdg-open");
    EXPECT_EQ(xdg.arguments, (std::vector<std::string>{url}));
}

TEST(BrowserOpener, AnOpenerThatCannotStartIsReported) {
    velto::test::FakePrograms fake({"something-else"});
    auto opener = make_browser_opener(make_process_runner(fake.environment()));
    try {
        opener->open_in_browser("https://veltorouter.com");
        FAIL() << "no failure";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "Could not open external URL: program not found");
    }
}

}  // namespace
}  // namespace velto::platform
