#include "platform/browser_opener.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "base/error.hpp"
#include "support/fake_programs.hpp"

namespace velto::platform {
namespace {

using namespace std::chrono_literals;

// The opener does not wait for the browser, so its start shows up in the log a little later.
std::vector<nlohmann::json> wait_for_calls(const velto::test::FakePrograms& fake, const std::string& program) {
    for (int i = 0; i < 500; ++i) {
        auto calls = fake.calls_of(program);
        if (!calls.empty()) return calls;
        std::this_thread::sleep_for(10ms);
    }
    return {};
}

TEST(BrowserOpener, StartFormsOfBothPlatforms) {
    const std::string url = "https://veltorouter.com/a b?x=1&y=\"2\"";
    const BrowserStart windows = windows_browser_start(url);
    EXPECT_EQ(windows.program, "rundll32.exe");
    EXPECT_EQ(windows.arguments, (std::vector<std::string>{"url.dll,FileProtocolHandler", url}));
    const BrowserStart xdg = xdg_browser_start(url);
    EXPECT_EQ(xdg.program, "xdg-open");
    EXPECT_EQ(xdg.arguments, (std::vector<std::string>{url}));
}

TEST(BrowserOpener, HandsTheAddressToXdgOpenAsOneArgumentWithoutAShell) {
    velto::test::FakePrograms fake({"xdg-open"});
    auto opener = make_browser_opener(make_process_runner(fake.environment()));
    const std::string url = "https://veltorouter.com/p?a=1&b=$(touch x);c=`id`";
    opener->open_in_browser(url);
    const auto calls = wait_for_calls(fake, "xdg-open");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["args"], nlohmann::json::array({url}));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(calls[0]["cwd"].get<std::string>()) / "x"));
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
