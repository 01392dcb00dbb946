#pragma once
// The thin adapters between the command table and the bodies of the lower layers, one file per
// subsystem: each takes the decoded arguments and the backends its body needs from the services.
#include <vector>

#include "bridge/records.hpp"
#include "bridge/services.hpp"

namespace velto {

// app_adapters.cpp
void restart_app_body(NoArgs, Services& services);

// agent_adapters.cpp
CodexDetection detect_codex_body(NoArgs, Services& services);
AgentDetection detect_agent_body(AgentIdArgs args, Services& services);
std::vector<EnvConflict> detect_agent_env_conflicts_body(AgentIdArgs args, Services& services);
InstallResult open_codex_install_body(NoArgs, Services& services);
InstallResult open_agent_install_body(AgentIdArgs args, Services& services);
LocalizeResult localize_codex_zh_cn_body(NoArgs, Services& services);
void relaunch_codex_body(NoArgs, Services& services);
void relaunch_agent_body(AgentIdArgs args, Services& services);
InstallConfigResult install_codex_config_body(OptionsArgs<InstallOptions> args, Services& services);
RestoreResult restore_native_config_body(NoArgs, Services& services);
RestoreResult restore_agent_config_body(RestoreAgentConfigArgs args, Services& services);

// account_adapters.cpp
LoginResult login_with_velto_router_body(LoginWithRouterArgs args, Services& services);
void open_site_page_body(OptionsArgs<OpenSitePageOptions> args, Services& services);
void open_external_url_body(UrlArgs args, Services& services);

namespace account {
SmokeResult smoke_test_body(OptionsArgs<SmokeOptions> args, Services& services);
}

}  // namespace velto
