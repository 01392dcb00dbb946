#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/http_client.hpp"
#include "platform/single_instance.hpp"
#include "platform/window_shell.hpp"

namespace velto {

// What only a program built for tests may change. The shipped program's entry passes none, so it can
// never be pointed at another update endpoint or key.
struct TestHooks {
    std::optional<std::string> version;            // the program's own version
    std::optional<std::string> update_endpoint;    // a loopback manifest; plain http is allowed then
    std::optional<std::string> update_public_key;  // base64 of a minisign public-key file
    // Wraps the commands' HTTP backend (a test build sends the service's hosts to a loopback stand-in).
    std::function<std::shared_ptr<platform::HttpClientFactory>(std::shared_ptr<platform::HttpClientFactory>)> wrap_http;
    bool page_console_to_stdout = false;  // the page's console messages on stdout
    bool automation = false;              // WebKitWebDriver may drive the window
    bool fail_config = false;             // building the configuration fails, to see how start-up reports it
    bool trace_startup = false;           // start-up marks on stdout, for the start-up benchmark
};

// Wires the window shell together and runs its event loop on the calling (main) thread.
// Returns the process exit code.
int run(int argc, char** argv, const TestHooks& hooks = {});

// The single-instance guard's callback when the program is started again: show the main window,
// then focus it (a minimised window stays minimised). The arguments and folder are not used.
void focus_main_window(platform::WindowShell& shell, const platform::Handover& second_start);

// The set-up hook: the main window's title becomes the product name.
void set_main_window_title(platform::WindowShell& shell);

// Exit code when the application configuration cannot be built.
inline constexpr int kConfigFailureExitCode = 101;

}  // namespace velto
