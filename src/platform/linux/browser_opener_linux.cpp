// Linux desktops hand an address to the default browser through xdg-open (xdg-utils).
#include <utility>

#include "platform/browser_opener.hpp"

namespace velto::platform {

std::unique_ptr<BrowserOpener> make_browser_opener(std::shared_ptr<ProcessRunner> runner) {
    return make_process_browser_opener(std::move(runner), xdg_browser_start);
}

std::unique_ptr<BrowserOpener> make_system_browser_opener() { return make_browser_opener(make_process_runner()); }

}  // namespace velto::platform
