#pragma once
// localize_codex_zh_cn: a Simplified Chinese copy of the installed Codex desktop app. The command finds
// the app, writes the localizer's three scripts into a folder of their own and runs the install script
// in PowerShell, which makes the patched copy under the patch root with its launchers and starts it.
// Without an installed app, an earlier patched copy is started instead.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/records.hpp"
#include "platform/environment.hpp"
#include "platform/install_roots.hpp"
#include "platform/process_runner.hpp"

namespace velto::agents {

struct LocalizerLimits {
    std::uint64_t probe_ms = 5000;       // the probe for a running Codex app
    std::uint64_t launcher_ms = 10000;   // starting an earlier patched copy
    std::uint64_t install_ms = 240000;   // the install script
};

struct LocalizerContext {
    platform::ProcessRunner& runner;
    const platform::Environment& environment;
    // The machine's application folders; tests point them at a temporary tree.
    platform::InstallRoots roots = platform::system_install_roots();
    LocalizerLimits limits = {};
};

inline constexpr std::string_view kReuseLine =
    "Existing Codex zh-CN patched app found; reused it because the original Codex app directory was not found.";

// ~/.codex/rivuzezeded-localizer: where the three scripts are written before every run.
std::filesystem::path localizer_script_dir(const platform::Environment& environment);

// Whether the folder has an entry (file or folder) named Codex.exe.
bool has_codex_exe(const std::filesystem::path& folder);
// The first candidate that holds Codex.exe.
std::optional<std::filesystem::path> find_codex_app_dir(const std::vector<std::filesystem::path>& candidates);

// The "app" folders of the Codex packages ("OpenAI.Codex_*", case-sensitive) in the WindowsApps
// folder that hold Codex.exe, in descending order of their paths (by name, not by version). A folder
// that cannot be listed gives none.
std::vector<std::filesystem::path> scan_windowsapps_codex(const std::filesystem::path& windows_apps);

// The fixed candidates in order: Program Files\Codex, %LOCALAPPDATA%\Programs\Codex (when set), then
// the packages of Program Files\WindowsApps.
std::vector<std::filesystem::path> codex_app_candidates(const LocalizerContext& context);

// Writes the install script, the archive tool and the patcher byte for byte, replacing what is there.
// "Could not create Codex localizer script dir: {error}", else the file writer's texts.
void write_localizer_scripts(const std::filesystem::path& dir);

// The lines of a script's output, each trimmed, blank ones dropped.
std::vector<std::string> collect_output_lines(std::string_view output);

LocalizeResult localize_codex_zh_cn(const LocalizerContext& context);

}  // namespace velto::agents
