// The Linux opener: xdg-open, started without a shell. It does not wait for the browser, so the
// start shows up in the fake's log a little later.
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/browser_opener.hpp"
#include "support/fake_programs.hpp"

namespace velto::platform {
namespace {

TEST(BrowserOpener, HandsTheAddressToXdgOpenAsOneArgumentWithoutAShell) {
    velto::test::FakePrograms fake({"xdg-open"});
    auto opener = make_browser_opener(make_process_runner(fake.environment()));
    const std::string url = "https://veltorouter.com/p?a=1&b=$(touch x);c=`id`";
    opener->open_in_browser(url);
    const auto calls = fake.await_calls_of("xdg-open");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["args"], nlohmann::json::array({url}));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(calls[0]["cwd"].get<std::string>()) / "x"));
}

}  // namespace
}  // namespace velto::platform
