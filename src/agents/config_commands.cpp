/*
 * Sends each install or restore request to the writer or restorer for the validated agent id. The
 * Codex desktop app is the only agent whose target can pick the WSL path, which runs a script
 * through the process runner; every other path edits files on this machine through the
 * environment, clock and file operations taken from Services. The small accessors below unwrap the
 * Services pointers without checking them, so every member a chosen path uses must be set.
 */
#include "agents/config_commands.hpp"

#include "account/site_address.hpp"
#include "agents/agent_table.hpp"
#include "agents/claude_code_settings.hpp"
#include "agents/claude_desktop_profile.hpp"
#include "agents/codex_native.hpp"
#include "agents/codex_wsl.hpp"
#include "base/error.hpp"

namespace velto {
namespace agents {
namespace {

constexpr std::string_view kWslTarget = "wsl";  // exactly: "WSL" means this machine

platform::Environment& env(Services& s) { return *s.env; }
platform::Clock& clock(Services& s) { return *s.clock; }
platform::ProcessRunner& runner(Services& s) { return *s.runner; }
const platform::FileOps& files(Services& s) { return *s.files; }

}  // namespace

InstallConfigResult install_codex_config(const InstallOptions& options, Services& services) {
    const std::string id = validate_agent_id(options.agentId);
    // Each writer gets the addresses derived here once from the site address.
    if (id == kCodexDesktop) {
        // The Codex desktop app gets the API base address for both targets, so it is derived
        // before the target is looked at.
        const std::string api_base = account::api_base_url(options.siteUrl);
        if (options.target == kWslTarget) return install_codex_wsl(options, api_base, runner(services));
        return install_codex_native(options, api_base, env(services), clock(services), files(services));
    }
    // This check comes before the site address is parsed, so a "wsl" target is refused with this
    // message even when the site address is also bad.
    if (options.target == kWslTarget) throw Error(agent_display_name(id) + " 暂不支持写入 WSL 配置。");
    // The Claude writers take the API origin, while both Codex writers take the API base address.
    const std::string origin = account::site_to_api_origin(options.siteUrl);
    if (id == kClaudeCli)
        return install_claude_code_settings(origin, options.apiKey, options.model, env(services), clock(services),
                                            files(services));
    if (id == kCodexCli)
        return install_codex_native(options, account::api_base_url(options.siteUrl), env(services), clock(services),
                                    files(services));
    // Any id that validation accepts and that none of the checks above matches ends up here.
    return install_claude_desktop_profile(origin, options.apiKey, options.model, env(services), clock(services),
                                          files(services));
}

RestoreResult restore_agent_config(std::string_view agent_id, const OptText& target, Services& services) {
    const std::string id = validate_agent_id(agent_id);
    // The target is ignored for the Codex command-line tool: its restore is always native.
    if (id == kCodexCli) return restore_codex_native(env(services), files(services));
    if (id == kCodexDesktop) {
        if (target == kWslTarget) return restore_codex_wsl(runner(services));
        return restore_codex_native(env(services), files(services));
    }
    if (id == kClaudeCli) return restore_claude_code_settings(env(services), files(services));
    return restore_claude_desktop(env(services), files(services));
}

// Restores the native Codex files whatever agent is installed.
RestoreResult restore_native_config(Services& services) { return restore_codex_native(env(services), files(services)); }

}  // namespace agents

}  // namespace velto
