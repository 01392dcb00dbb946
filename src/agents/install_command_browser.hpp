#pragma once
// The browser opener that the install commands hand to the install flows.
#include "agents/install_flows.hpp"
#include "shell/services.hpp"

namespace velto::agents {

OpenInBrowser install_browser(Services& services);

}  // namespace velto::agents
