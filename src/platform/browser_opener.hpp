#pragma once
// Hands an address to the user's web browser without waiting for it.
#include <memory>
#include <string>

namespace velto::platform {

class BrowserOpener {
public:
    virtual ~BrowserOpener() = default;
    // Throws velto::Error when the opener cannot be started.
    virtual void open(const std::string& url) = 0;
};

}  // namespace velto::platform

namespace velto::platform {

// The desktop's own opener (xdg-open on Linux), started detached and reaped when it ends.
std::unique_ptr<BrowserOpener> make_system_browser_opener();

}  // namespace velto::platform
