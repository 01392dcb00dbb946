/*
 * Builds the per-agent detection record from three probes: whether the agent's program is on PATH,
 * whether a desktop app left its state files, and whether its configuration routes through the
 * service. Each found item adds one evidence line, always in the order program, desktop state,
 * configuration. Codex gets a second report that checks the Windows host and then the default WSL
 * distribution through wsl.exe. Every helper turns a thrown Error into a false flag or an absent
 * value, so a failed probe leaves its flag unset instead of ending detection.
 */
#include "agents/agent_detection.hpp"

#include <optional>
#include <system_error>

#include "agents/agent_file_limits.hpp"
#include "agents/agent_table.hpp"
#include "agents/claude_code_settings.hpp"
#include "agents/claude_desktop_profile.hpp"
#include "agents/codex_config_text.hpp"
#include "agents/codex_native.hpp"
#include "base/error.hpp"
#include "base/unicode_text.hpp"
#include "base/utf8.hpp"
#include "platform/files.hpp"

namespace velto::agents {
namespace fs = std::filesystem;

namespace {

// Written into every result as a fixed text; it is not read from the running system.
constexpr const char* kPlatform = "win32";

// The traces that the Codex writer leaves in config.toml; matched as bytes, not parsed.
constexpr std::string_view kCodexRoutingTraces[] = {
    codex::kStartMarker,
    "[model_providers.rivuzezeded]",
    "model_provider = \"rivuzezeded\"",
};


// Any kind of entry counts, a folder included; an error while checking counts as absent rather
// than failing.
bool entry_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec) && !ec;
}

std::string trim_white(std::string_view s) { return std::string(unicode::trim(s)); }

// A missing or unreadable file, or one over the size cap, gives false. Otherwise one trace
// anywhere in the text is enough, even inside a TOML comment.
bool codex_configured(const fs::path& config_path) {
    std::optional<std::string> text;
    try {
        text = read_optional_file(config_path, kMaxAgentFileBytes);
    } catch (const Error&) {
        return false;
    }
    if (!text) return false;
    for (const auto trace : kCodexRoutingTraces)
        if (text->find(trace) != std::string::npos) return true;
    return false;
}

}  // namespace

// Only the two Claude ids have their own files; both Codex ids, and any other text, get
// ~/.codex/config.toml. detect_agent_state validates the id before calling this.
fs::path agent_config_path(std::string_view id, const platform::Environment& environment) {
    if (id == kClaudeCli) return claude_settings_path(environment);
    if (id == kClaudeDesktop) return claude_desktop_paths(environment).gatewayProfile;
    return codex_config_path(environment);
}

// For example, id "codex-desktop" with name "Codex" gives "Codex config files found".
std::string desktop_evidence_text(std::string_view id, std::string_view name) {
    if (id != kCodexDesktop && id != kClaudeDesktop) return {};
    return std::string(name) + " config files found";
}

// auth.json alone is enough. Without it, config.toml must hold some text other than white space,
// so an empty or blank file does not count.
bool codex_state_present(const platform::Environment& environment) {
    if (entry_exists(codex_auth_path(environment))) return true;
    try {
        const auto text = read_optional_file(codex_config_path(environment), kMaxAgentFileBytes);
        return text && !trim_white(*text).empty();
    } catch (const Error&) {
        return false;
    }
}

bool claude_desktop_state_present(const platform::Environment& environment) {
    return any_claude_desktop_file_present(claude_desktop_paths(environment));
}

// Both Codex ids share the trace test on the given path. Claude desktop ignores config_path and
// reads its files through the environment, and an unknown id is false.
bool is_agent_configured(std::string_view id, const fs::path& config_path, const platform::Environment& environment) {
    if (id == kCodexCli || id == kCodexDesktop) return codex_configured(config_path);
    if (id == kClaudeCli) return is_claude_code_configured(config_path);
    if (id == kClaudeDesktop) return is_claude_desktop_configured(environment);
    return false;
}

// validate_agent_id runs first, so an unknown id throws before any process starts. The program is
// looked up for codex-desktop too, but availability for a desktop id follows only its desktop
// state.
AgentDetection detect_agent_state(std::string_view id, const DetectionProbes& probes) {
    AgentDetection result;
    result.agentId = validate_agent_id(id);
    result.platform = kPlatform;
    result.agentName = agent_display_name(id);
    const auto program = agent_cli_program(id);
    // The && stops early when the row has no program (the Claude desktop app), so no lookup
    // process is started for it.
    result.cliInstalled = program && command_exists(*program, probes.runner, probes.environment, probes.where_limit_ms);
    if (id == kCodexDesktop) result.desktopInstalled = codex_state_present(probes.environment);
    if (id == kClaudeDesktop) result.desktopInstalled = claude_desktop_state_present(probes.environment);
    const fs::path config = agent_config_path(id, probes.environment);
    result.configExists = is_agent_configured(id, config, probes.environment);
    result.configPath = path_text(config);
    if (result.cliInstalled) result.evidence.push_back(*program + " CLI found on PATH");
    if (result.desktopInstalled) result.evidence.push_back(desktop_evidence_text(id, result.agentName));
    if (result.configExists) result.evidence.push_back(result.agentName + " config found");
    result.available = agent_available(id, result.cliInstalled, result.desktopInstalled);
    return result;
}

// Unlike detect_agent_state, configExists here only means that config.toml exists, whether or not
// it routes to the service. Availability counts either the program or the desktop state.
CodexNativeDetection detect_codex_native(const DetectionProbes& probes) {
    CodexNativeDetection native;
    native.cliInstalled = command_exists("codex", probes.runner, probes.environment, probes.where_limit_ms);
    if (native.cliInstalled) native.evidence.push_back("codex CLI found on PATH");
    native.desktopInstalled = codex_state_present(probes.environment);
    if (native.desktopInstalled) native.evidence.push_back(desktop_evidence_text(kCodexDesktop, "Codex"));
    const fs::path config = codex_config_path(probes.environment);
    native.configExists = entry_exists(config);
    if (native.configExists) native.evidence.push_back("Codex config found");
    native.available = native.cliInstalled || native.desktopInstalled;
    native.configPath = path_text(config);
    return native;
}

WslDetection detect_codex_wsl(platform::ProcessRunner& runner, std::uint64_t limit_ms) {
    // Each wsl.exe call shares one time limit. Any Error it throws becomes an absent value, so one
    // failed step only cuts the report short.
    const auto wsl = [&](std::vector<std::string> arguments) -> std::optional<std::string> {
        try {
            return runner.run_program_with_timeout({"wsl.exe", std::move(arguments), limit_ms, std::nullopt, {}});
        } catch (const Error&) {
            return std::nullopt;
        }
    };
    WslDetection result;
    // If wsl.exe does not answer --status, the result stays unavailable with no evidence.
    if (!wsl({"--status"})) return result;
    result.evidence.push_back("wsl.exe available");
    const auto home_output = wsl({"sh", "-lc", "printf %s \"$HOME\""});
    // WSL answered but the home query failed: the result is available, with no home or config
    // path.
    if (!home_output) {
        result.available = true;
        return result;
    }
    const std::string home = trim_white(*home_output);
    // Asked even when the home is blank: the evidence still tells the user that Codex is there.
    const auto codex = wsl({"sh", "-lc", "command -v codex >/dev/null 2>&1 && echo yes || echo no"});
    if (codex && trim_white(*codex) == "yes") result.evidence.push_back("codex CLI found in WSL");
    // A blank home leaves available false, even when the evidence lists wsl.exe and codex. The
    // config path uses forward slashes because it is a path inside the distribution.
    if (!home.empty()) {
        result.available = true;
        result.home = home;
        result.configPath = home + "/.codex/config.toml";
    }
    return result;
}

// The two reports run in turn, each with its own time limit, and neither one can throw.
CodexDetection detect_codex(const DetectionProbes& probes) {
    CodexDetection result;
    result.platform = kPlatform;
    result.native = detect_codex_native(probes);
    result.wsl = detect_codex_wsl(probes.runner, probes.wsl_limit_ms);
    return result;
}

}  // namespace velto::agents
