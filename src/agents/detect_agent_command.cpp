// detect_agent: what is installed for one agent and whether it already routes through the service.
#include "agents/agent_detection.hpp"
#include "shell/services.hpp"

namespace velto {

AgentDetection detect_agent_body(AgentIdArgs args, Services& services) {
    return agents::detect_agent_state(args.agentId, {*services.runner, *services.env});
}

}  // namespace velto
