// Windows hands an address to the default browser through the URL protocol handler of url.dll,
// started as rundll32.exe by its name (found along the search path, without a console window).
#include <utility>

#include "platform/browser_opener.hpp"

namespace velto::platform {

std::unique_ptr<BrowserOpener> make_browser_opener(std::shared_ptr<ProcessRunner> runner) {
    return make_process_browser_opener(std::move(runner), windows_browser_start);
}

std::unique_ptr<BrowserOpener> make_system_browser_opener() { return make_browser_opener(make_process_runner()); }

}  // namespace velto::platform
