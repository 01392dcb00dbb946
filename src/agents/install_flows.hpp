#pragma once
// Getting an agent installed: the Codex command-line tool through npm (with a retry under the extended
// search path), the Codex desktop app and the Claude agents through their download or setup page in
// the browser, which the user finishes by hand. Nothing here writes to disk; npm writes its own folder.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "agents/tool_probe.hpp"
#include "bridge/records.hpp"
#include "platform/environment.hpp"
#include "platform/process_runner.hpp"

namespace velto::agents {

inline constexpr std::uint64_t kNpmInstallLimitMs = 240000;

inline constexpr std::string_view kCodexNpmPackage = "@openai/codex";
// The npm registry mirror the install goes to (an address without a path).
inline constexpr std::string_view kNpmRegistry = "https://registry.npmmirror.com";
// The Codex app's web installer from the Microsoft Store, and a mirror of its latest Windows build.
inline constexpr std::string_view kCodexStoreInstallerUrl =
    "https://get.microsoft.com/installer/download/9PLM9XGG6VKS?cid=velto_desktop";
inline constexpr std::string_view kCodexMirrorDownloadUrl = "https://codex-mirror.veltorouter.com/latest/win";

// Opens an address in the user's browser without waiting; throws "Could not open external URL: {}".
using OpenInBrowser = std::function<void(const std::string& url)>;

// What the install flows reach outside themselves; the limits are fields so that tests need not wait
// minutes for a time-out.
struct InstallContext {
    platform::ProcessRunner& runner;
    const platform::Environment& environment;
    OpenInBrowser open_in_browser;
    std::uint64_t where_limit_ms = kWhereLimitMs;
    std::uint64_t npm_limit_ms = kNpmInstallLimitMs;
};

// open_agent_install: fails with "Unsupported agent: {id}", the npm texts or the opener's text.
InstallResult open_agent_install(std::string_view id, const InstallContext& context);

// open_codex_install: the Codex desktop flow alone.
InstallResult open_codex_install(const InstallContext& context);

// The "codex-cli" flow: npm install -g of the Codex package, retried once under the extended search path.
InstallResult install_codex_cli(const InstallContext& context);

}  // namespace velto::agents
