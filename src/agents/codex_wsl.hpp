#pragma once
// Codex inside WSL: the Windows side cannot reach the distribution's files, so a shell script run
// through wsl.exe writes $HOME/.codex/config.toml and auth.json there (and takes them out again).
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/records.hpp"
#include "platform/process_runner.hpp"

namespace velto::agents {

inline constexpr std::uint64_t kWslScriptLimitMs = 30000;

// The embedded scripts with their values filled in. Every value lands inside a Python string literal
// of a quoted here-document, never in shell text.
std::string wsl_install_script(std::string_view apiBaseUrl, std::string_view model,
                               std::string_view apiKey);
std::string wsl_restore_script();

// Writes the routing block and the key inside the default distribution. The limit is a parameter so
// that tests need not wait half a minute for a time-out.
// `api_base` is the API base address the install derived from the site address.
InstallConfigResult install_codex_wsl(const InstallOptions& options, std::string_view api_base,
                                      platform::ProcessRunner& runner, std::uint64_t limit_ms = kWslScriptLimitMs);

// Takes the routing settings and the key out again; backups stay.
RestoreResult restore_codex_wsl(platform::ProcessRunner& runner, std::uint64_t limit_ms = kWslScriptLimitMs);

}  // namespace velto::agents
