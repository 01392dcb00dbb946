/*
 * Restarts an agent so that it reads its new configuration. relaunch_agent validates the id, then
 * routes: Codex desktop goes through the zh-CN launcher when that file exists, else through an
 * embedded restart script; Claude desktop goes through its embedded script; any other id gets a
 * new terminal. PowerShell runs wait up to the context's limit, and their failures propagate. The
 * patch root and launcher paths defined here are the ones the localizer writes to.
 */
#include "agents/relaunch.hpp"

#include <string>
#include <system_error>
#include <vector>

#include "agents/agent_table.hpp"
#include "agents/embedded_scripts.hpp"
#include "base/error.hpp"
#include "platform/files.hpp"

namespace velto::agents {
namespace fs = std::filesystem;

namespace {

constexpr const char* kPowerShell = "powershell.exe";

// Waits for the script within the limit; a failure or time-out throws the runner's error.
void run_powershell(const RelaunchContext& context, std::vector<std::string> arguments) {
    context.runner.run_program_with_timeout({kPowerShell, std::move(arguments), context.limit_ms, std::nullopt, {}});
}

void relaunch_claude_desktop(const RelaunchContext& context) {
    run_powershell(context, {"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command",
                             std::string(embedded_script("claude_restart.ps1"))});
}

}  // namespace

fs::path zh_cn_patch_root(const platform::Environment& environment) {
    return home_dir(environment) / ".codex" / "zh-cn-patched";
}

fs::path zh_cn_launcher_path(const platform::Environment& environment) {
    return zh_cn_patch_root(environment) / "launch-codex-zh-cn.ps1";
}

void relaunch_codex_desktop(const RelaunchContext& context) {
    const fs::path launcher = zh_cn_launcher_path(context.environment);
    std::error_code ec;
    // A failed query counts as no launcher, so the plain restart script runs.
    if (fs::exists(launcher, ec) && !ec) {
        // What the launcher starts is the localizer's business; only it runs, never the plain script.
        context.runner.run_program_with_timeout_os(kPowerShell, {"-NoProfile", "-ExecutionPolicy", "Bypass", "-File", launcher},
                                                   context.limit_ms);
        return;
    }
    run_powershell(context, {"-NoProfile", "-Command", std::string(embedded_script("codex_restart.ps1"))});
}

void open_terminal(platform::ProcessRunner& runner) {
    // An empty result means Windows Terminal started. Only the PowerShell fallback's error is
    // reported; the first error is dropped.
    if (!runner.start_in_new_console("wt.exe", {})) return;
    if (const auto error = runner.start_in_new_console(kPowerShell, {"-NoExit"})) {
        throw Error("Failed to open terminal: " + *error);
    }
}

void relaunch_agent(std::string_view id, const RelaunchContext& context) {
    // Validation first, so an unsupported id throws before anything starts.
    const std::string agent = validate_agent_id(id);
    if (agent == kCodexDesktop) return relaunch_codex_desktop(context);
    if (agent == kClaudeDesktop) return relaunch_claude_desktop(context);
    // The command-line agents: the user starts "codex" or "claude" in the new window themselves.
    open_terminal(context.runner);
}

}  // namespace velto::agents
