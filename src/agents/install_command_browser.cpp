#include "agents/install_command_browser.hpp"

#include "shell/error.hpp"

namespace velto::agents {

// Interim: the desktop's handler for addresses, started detached, until Services carries the shared opener.
OpenInBrowser install_browser(Services& services) {
    return [&services](const std::string& url) {
        if (const auto error = services.runner->start_detached("xdg-open", {url}))
            throw Error("Could not open external URL: " + *error);
    };
}

}  // namespace velto::agents
