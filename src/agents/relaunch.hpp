#pragma once
// Starting an agent anew so that it reads its new configuration: the desktop apps are closed and
// started again through a short PowerShell script (Codex through the localizer's zh-CN launcher when
// that exists); for the command-line agents a new terminal window opens, in which the user starts them.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/environment.hpp"
#include "platform/process_runner.hpp"

namespace velto::agents {

inline constexpr std::uint64_t kRelaunchLimitMs = 10000;

// ~/.codex/zh-cn-patched and the launcher that the localizer writes there; the localizer uses the same.
std::filesystem::path zh_cn_patch_root(const platform::Environment& environment);
std::filesystem::path zh_cn_launcher_path(const platform::Environment& environment);

struct RelaunchContext {
    platform::ProcessRunner& runner;
    const platform::Environment& environment;
    std::uint64_t limit_ms = kRelaunchLimitMs;
};

// relaunch_codex: the launcher when it exists, else the Codex restart script. Fails with the runner's
// text for "powershell.exe".
void relaunch_codex_desktop(const RelaunchContext& context);

// relaunch_agent: "Unsupported agent: {id}" first; the desktop apps through their scripts, the
// command-line agents through a terminal ("Failed to open terminal: {}" when none can be started).
void relaunch_agent(std::string_view id, const RelaunchContext& context);

// A new terminal window (Windows Terminal, else a PowerShell window that stays open); not waited for.
void open_terminal(platform::ProcessRunner& runner);

}  // namespace velto::agents
