#pragma once
// What is installed and what is already routed through the service. Detection only reads: it starts
// lookup processes and reads files, never writes. Desktop apps are recognised by the files they leave
// in the user's profile, not by their executables. Every probe failure is a false flag, never an error.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "agents/tool_probe.hpp"
#include "bridge/records.hpp"
#include "platform/environment.hpp"
#include "platform/process_runner.hpp"

namespace velto::agents {

inline constexpr std::uint64_t kWslProbeLimitMs = 8000;

// What detection reaches outside itself; the limits are fields so that tests need not wait seconds
// for a time-out.
struct DetectionProbes {
    platform::ProcessRunner& runner;
    const platform::Environment& environment;
    std::uint64_t where_limit_ms = kWhereLimitMs;
    std::uint64_t wsl_limit_ms = kWslProbeLimitMs;
};

// detect_agent: fails only with "Unsupported agent: {id}".
AgentDetection detect_agent_state(std::string_view id, const DetectionProbes& probes);

// detect_codex: the Windows host, then the default WSL distribution. Never fails.
CodexDetection detect_codex(const DetectionProbes& probes);
CodexNativeDetection detect_codex_native(const DetectionProbes& probes);
WslDetection detect_codex_wsl(platform::ProcessRunner& runner, std::uint64_t limit_ms = kWslProbeLimitMs);

// ~/.codex/auth.json exists (any entry), or ~/.codex/config.toml holds more than white space.
bool codex_state_present(const platform::Environment& environment);
// One of the four Claude desktop files exists.
bool claude_desktop_state_present(const platform::Environment& environment);

// Whether the agent's configuration routes its traffic through the service; not a file-existence test.
bool is_agent_configured(std::string_view id, const std::filesystem::path& config_path,
                         const platform::Environment& environment);

// The file a detection reports for the agent, whether or not it exists.
std::filesystem::path agent_config_path(std::string_view id, const platform::Environment& environment);

// "{name} config files found" for the two desktop ids; empty for the others.
std::string desktop_evidence_text(std::string_view id, std::string_view name);

}  // namespace velto::agents
