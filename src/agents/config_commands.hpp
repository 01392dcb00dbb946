#pragma once
// The three commands that write the routing configuration of an agent and take it out again: each
// checks the agent id first, then hands the request to that agent's writer or restorer.
#include <string_view>

#include "bridge/records.hpp"
#include "bridge/services.hpp"

namespace velto::agents {

// "Unsupported agent: {id}"; "{name} 暂不支持写入 WSL 配置。" for target "wsl" with any agent but the
// Codex desktop app (before the site address is looked at).
InstallConfigResult install_codex_config(const InstallOptions& options, Services& services);

// The target matters only for the Codex desktop app ("wsl" restores inside WSL).
RestoreResult restore_agent_config(std::string_view agent_id, const OptText& target, Services& services);

// This machine's own Codex configuration.
RestoreResult restore_native_config(Services& services);

}  // namespace velto::agents
