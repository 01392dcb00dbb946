// open_codex_install: the Codex desktop app's install flow alone.
#include "agents/install_flows.hpp"
#include "shell/services.hpp"

namespace velto {

InstallResult open_codex_install_body(NoArgs, Services& services) {
    return agents::open_codex_install({*services.runner, *services.env,
                                      [&services](const std::string& url) { services.browser->open_in_browser(url); }});
}

}  // namespace velto
