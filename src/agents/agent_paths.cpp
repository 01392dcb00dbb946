/*
 * Both Codex files sit in the same .codex folder under home_dir's result, so detection and the
 * writers use identical paths.
 */
#include "agents/agent_paths.hpp"

#include "shell/files.hpp"

namespace velto::agents {

std::filesystem::path codex_config_path(const platform::Environment& environment) {
    return home_dir(environment) / ".codex" / "config.toml";
}

std::filesystem::path codex_auth_path(const platform::Environment& environment) {
    return home_dir(environment) / ".codex" / "auth.json";
}

}  // namespace velto::agents
