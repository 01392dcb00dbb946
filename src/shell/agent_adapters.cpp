// The agent commands' adapters: each hands a body the backends it needs from the services bundle.
#include "agents/agent_detection.hpp"
#include "agents/config_commands.hpp"
#include "agents/env_conflicts.hpp"
#include "agents/install_flows.hpp"
#include "agents/localizer.hpp"
#include "agents/relaunch.hpp"
#include "bridge/records.hpp"
#include "bridge/services.hpp"
#include "shell/command_adapters.hpp"

namespace velto {

// detect_codex: Codex on the Windows host and in the default WSL distribution. Never fails.
CodexDetection detect_codex_body(NoArgs, Services& services) {
    return agents::detect_codex({*services.runner, *services.env});
}

// detect_agent: what is installed for one agent and whether it already routes through the service.
AgentDetection detect_agent_body(AgentIdArgs args, Services& services) {
    return agents::detect_agent_state(args.agentId, {*services.runner, *services.env});
}

// detect_agent_env_conflicts: synchronous, one read of two registry keys.
std::vector<EnvConflict> detect_agent_env_conflicts_body(AgentIdArgs args, Services& services) {
    return agents::detect_agent_env_conflicts(args.agentId, *services.registry);
}

// open_codex_install: the Codex desktop app's install flow alone.
InstallResult open_codex_install_body(NoArgs, Services& services) {
    return agents::open_codex_install({*services.runner, *services.env,
                                      [&services](const std::string& url) { services.browser->open_in_browser(url); }});
}

// open_agent_install: installs the Codex command-line tool with npm, or sends the user to the agent's
// download or setup page; says so when the agent is there already.
InstallResult open_agent_install_body(AgentIdArgs args, Services& services) {
    return agents::open_agent_install(args.agentId, {*services.runner, *services.env,
                                      [&services](const std::string& url) { services.browser->open_in_browser(url); }});
}

// localize_codex_zh_cn: a Simplified Chinese copy of the Codex desktop app, made and started.
LocalizeResult localize_codex_zh_cn_body(NoArgs, Services& services) {
    return agents::localize_codex_zh_cn({*services.runner, *services.env});
}

// relaunch_codex: restarts the Codex desktop app (its zh-CN copy when the localizer made one).
void relaunch_codex_body(NoArgs, Services& services) {
    agents::relaunch_codex_desktop({*services.runner, *services.env});
}

// relaunch_agent: restarts a desktop agent, or opens a terminal for a command-line one.
void relaunch_agent_body(AgentIdArgs args, Services& services) {
    agents::relaunch_agent(args.agentId, {*services.runner, *services.env});
}

// The configuration writers and restorers.
InstallConfigResult install_codex_config_body(OptionsArgs<InstallOptions> args, Services& services) {
    return agents::install_codex_config(args.options, services);
}
RestoreResult restore_agent_config_body(RestoreAgentConfigArgs args, Services& services) {
    return agents::restore_agent_config(args.agentId, args.target, services);
}
RestoreResult restore_native_config_body(NoArgs, Services& services) { return agents::restore_native_config(services); }

}  // namespace velto
