// The Windows opener: rundll32.exe by its name, found first on PATH (here the recording fake). It does
// not wait for the browser, so the start shows up in the fake's log a little later.
#include <gtest/gtest.h>

#include "platform/browser_opener.hpp"
#include "support/fake_programs.hpp"

namespace velto::platform {
namespace {

TEST(BrowserOpener, HandsTheAddressToTheUrlHandlerThroughRundll32AsOneArgument) {
    velto::test::FakePrograms fake({"rundll32.exe"});
    auto opener = make_browser_opener(make_process_runner(fake.environment()));
    // Characters that cmd.exe or a naive quoting would act on reach the handler untouched.
    const std::string url = "https://veltorouter.com/p?a=1&b=%x%|c^d\"e f\\";
    opener->open_in_browser(url);
    const auto calls = fake.await_calls_of("rundll32.exe");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["args"], nlohmann::json::array({"url.dll,FileProtocolHandler", url}));
}

}  // namespace
}  // namespace velto::platform
