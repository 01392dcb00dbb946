// detect_agent_env_conflicts: synchronous, one read of two registry keys.
#include "agents/env_conflicts.hpp"
#include "shell/services.hpp"

namespace velto {

std::vector<EnvConflict> detect_agent_env_conflicts_body(AgentIdArgs args, Services& services) {
    return agents::detect_agent_env_conflicts(args.agentId, *services.registry);
}

}  // namespace velto
