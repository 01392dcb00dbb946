/*
 * Installs an agent, or sends the user to its install page, and reports what happened as an
 * InstallResult. open_agent_install validates the id and picks one of three flows: npm for the
 * Codex CLI, the browser installer for the Codex desktop app, and a setup page for any other
 * agent. Each flow first checks whether the agent is already there and returns early if so. The
 * npm flow runs npm.cmd with a time limit. When that run fails, it retries once under a rebuilt
 * Node search path, after ending any process tree the first run left behind.
 */
#include "agents/install_flows.hpp"

#include <memory>
#include <optional>
#include <vector>

#include "agents/agent_detection.hpp"
#include "agents/agent_table.hpp"
#include "base/error.hpp"

namespace velto::agents {

namespace {

// Result shared by every early return: installed is set, and requiresManualAction and the download
// addresses keep their defaults.
InstallResult already_installed(std::string message, std::vector<std::string> actions) {
    InstallResult result;
    result.installed = true;
    result.message = std::move(message);
    result.actions = std::move(actions);
    return result;
}

// Lookup through command_exists with the context's runner, environment and where limit, so tests
// can shorten the limit too.
bool exists(const std::string& program, const InstallContext& context) {
    return command_exists(program, context.runner, context.environment, context.where_limit_ms);
}

// Either the CLI or the desktop form counts as installed, and the detection evidence becomes the
// actions. The opener runs before the result is built, so an opener failure leaves no result.
InstallResult claude_install(std::string_view id, const InstallContext& context) {
    const AgentDetection detection = detect_agent_state(id, {context.runner, context.environment, context.where_limit_ms});
    const std::string name = detection.agentName;
    if (detection.cliInstalled || detection.desktopInstalled) return already_installed(name + " 已安装。", detection.evidence);
    const std::string url = agent_install_page_url(id);
    context.open_in_browser(url);
    InstallResult result;
    result.requiresManualAction = true;
    result.message = "已在浏览器打开 " + name + " 安装说明。安装完成后回到这里继续配置。";
    result.downloadUrl = url;
    result.actions = {"Opened " + name + " install page: " + url};
    return result;
}

}  // namespace

// codex is checked before npm, so a machine that already has codex never needs npm.
InstallResult install_codex_cli(const InstallContext& context) {
    if (exists("codex", context)) return already_installed("Codex CLI 已安装。", {"codex CLI found on PATH"});
    if (!exists("npm", context)) throw Error("未检测到 npm。请先安装 Node.js/npm，或确认 npm 已加入系统 PATH 后重试。");

    const std::vector<std::string> arguments{"install", "-g", std::string(kCodexNpmPackage), "--registry",
                                             std::string(kNpmRegistry)};
    std::string failure;
    bool installed = false;
    // Filled only by the first run, when that run passes its limit; the retry passes no such slot.
    std::unique_ptr<platform::OverdueChild> overdue;
    try {
        context.runner.run_program_with_timeout({"npm.cmd", arguments, context.npm_limit_ms, std::nullopt, {}, &overdue});
        installed = true;
    } catch (const Error& e) {
        failure = e.what();
    }
    if (!installed) {
        // Rebuilt now: the first run may itself have created npm's global folder.
        const std::string extended = windows_node_path(context.environment);
        // An empty rebuilt path means no retry, and the first run's error text becomes final.
        if (!extended.empty()) {
            // A first run past its limit may still be installing: two global installs of the same
            // package must not run at once, so that run's process tree ends before the retry starts.
            if (overdue) overdue->end_tree();
            try {
                context.runner.run_program_with_timeout(
                    {"npm.cmd", arguments, context.npm_limit_ms, std::nullopt, {{"PATH", extended}}});
                installed = true;
            } catch (const Error& e) {
                // Overwrites the first failure, so the reported text is the retry's.
                failure = e.what();
            }
        }
    }
    if (!installed) throw Error("通过 npm 安装 Codex CLI 失败: " + failure);

    InstallResult result;
    result.installed = true;
    result.installedByInstaller = true;
    result.message = "Codex CLI 已通过 npm 安装。";
    result.actions.push_back("Installed " + std::string(kCodexNpmPackage) + " with npm registry " + std::string(kNpmRegistry));
    // This second lookup never fails the install; it only chooses which action line is recorded.
    result.actions.push_back(exists("codex", context) ? "codex CLI found on PATH after npm install"
                                                      : "npm install completed, but codex was not visible on PATH in this session");
    return result;
}

InstallResult open_codex_install(const InstallContext& context) {
    // The state files decide, not the app's executable.
    if (codex_state_present(context.environment)) return already_installed("Codex Desktop 已安装。", {});
    const std::string url(kCodexStoreInstallerUrl);
    context.open_in_browser(url);
    InstallResult result;
    result.requiresManualAction = true;
    result.message = "已在浏览器打开 Codex 官方 Windows 安装器。请下载并安装 Codex 后回到这里重试。";
    result.downloadUrl = url;
    result.fallbackDownloadUrl = std::string(kCodexMirrorDownloadUrl);
    result.actions = {"Opened Codex Windows installer: " + url};
    return result;
}

// Validation comes first, so an unsupported id throws before any process or browser starts; every
// id other than the two Codex ones takes the Claude flow.
InstallResult open_agent_install(std::string_view id, const InstallContext& context) {
    const std::string agent = validate_agent_id(id);
    if (agent == kCodexCli) return install_codex_cli(context);
    if (agent == kCodexDesktop) return open_codex_install(context);
    return claude_install(agent, context);
}

}  // namespace velto::agents
