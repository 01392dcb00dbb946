// open_agent_install: installs the Codex command-line tool with npm, or sends the user to the agent's
// download or setup page; says so when the agent is there already.
#include "agents/install_flows.hpp"
#include "shell/services.hpp"

namespace velto {

InstallResult open_agent_install_body(AgentIdArgs args, Services& services) {
    return agents::open_agent_install(args.agentId, {*services.runner, *services.env,
                                      [&services](const std::string& url) { services.browser->open_in_browser(url); }});
}

}  // namespace velto
