// relaunch_agent: restarts a desktop agent, or opens a terminal for a command-line one.
#include "agents/relaunch.hpp"
#include "shell/records.hpp"
#include "shell/services.hpp"

namespace velto {

void relaunch_agent_body(AgentIdArgs args, Services& services) {
    agents::relaunch_agent(args.agentId, {*services.runner, *services.env});
}

}  // namespace velto
