#pragma once
// Opening an address in the user's default browser. The browser is started, never waited for: success
// means only that the starter program ran, not that a window opened.
#include <memory>
#include <string>
#include <vector>

#include "platform/process_runner.hpp"

namespace velto::platform {

class BrowserOpener {
public:
    virtual ~BrowserOpener() = default;
    // Throws velto::Error("Could not open external URL: {error}") when the browser cannot be started.
    // The address is passed as one argument, never through a shell.
    virtual void open_in_browser(const std::string& url) = 0;
};

// The program and arguments that hand an address to the default browser.
struct BrowserStart {
    std::string program;
    std::vector<std::string> arguments;
};
// Windows: rundll32.exe url.dll,FileProtocolHandler {url}.
BrowserStart windows_browser_start(const std::string& url);
// Linux desktops: xdg-open {url}.
BrowserStart xdg_browser_start(const std::string& url);

// An opener that starts `start(url)` detached through `runner` (which reaps it).
std::unique_ptr<BrowserOpener> make_process_browser_opener(std::shared_ptr<ProcessRunner> runner,
                                                           BrowserStart (*start)(const std::string& url));

// This platform's opener, started through `runner`.
std::unique_ptr<BrowserOpener> make_browser_opener(std::shared_ptr<ProcessRunner> runner);
// The same with a program runner of its own (the window shell's links to outside pages).
std::unique_ptr<BrowserOpener> make_system_browser_opener();

}  // namespace velto::platform
