#pragma once
// The Claude desktop app's files for its outside-provider ("3p") mode: both claude_desktop_config.json
// files carry the deployment mode, and the profile library holds our gateway profile and the index
// that applies it. Every file keeps the members we do not own; files are rewritten as strict pretty
// JSON (the backups keep the originals). Every write goes through `files`.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/records.hpp"
#include "platform/environment.hpp"
#include "platform/file_ops.hpp"

namespace velto::agents {

// Our profile's fixed id; the profile file is "{id}.json" in the library.
inline constexpr std::string_view kClaudeGatewayProfileId = "00000000-0000-4000-8000-000000157210";
// The name the app shows for our entry in the profile library.
inline constexpr std::string_view kClaudeGatewayProfileName = "Velto API";

struct ClaudeDesktopPaths {
    std::filesystem::path desktopConfig;         // Claude/claude_desktop_config.json
    std::filesystem::path gatewayDesktopConfig;  // Claude-3p/claude_desktop_config.json
    std::filesystem::path gatewayProfile;        // Claude-3p/configLibrary/{id}.json
    std::filesystem::path libraryMeta;           // Claude-3p/configLibrary/_meta.json
};

// Below LOCALAPPDATA when it is set, else the home folder's AppData/Local; touches no file.
ClaudeDesktopPaths claude_desktop_paths(const platform::Environment& environment);

// Sets `deploymentMode` ("3p" or "1p") in the file, creating it and its folders when missing; a root
// that is not an object is replaced by one.
void set_deployment_mode(const std::filesystem::path& path, std::string_view mode, const platform::FileOps& files = platform::system_file_ops());

// Backs up the four files (those that exist), switches both configs to "3p", writes the gateway
// profile and applies it in the library index. Not transactional: a failure leaves earlier steps.
InstallConfigResult install_claude_desktop_profile(std::string_view origin, std::string_view api_key,
                                                   std::string_view model,
                                                   const platform::Environment& environment,
                                                   const platform::Clock& clock, const platform::FileOps& files = platform::system_file_ops());

// Drops every entry carrying our profile id; with an id, appends our entry and applies it; without
// one, hands `appliedId` to the first remaining entry when it named our profile. Always writes.
void update_claude_desktop_meta(const std::filesystem::path& path, std::optional<std::string_view> id,
                                const platform::FileOps& files = platform::system_file_ops());

// Switches the configs that exist back to "1p", takes the gateway members out of the 3p config's
// `enterpriseConfig`, deletes our profile and unregisters it. Creates no file that was not there.
RestoreResult restore_claude_desktop(const platform::Environment& environment, const platform::FileOps& files = platform::system_file_ops());

// Whether the app is routed through the service: the index lists our profile, or the profile names
// the gateway provider with a base address on a routing host. Never fails.
bool is_claude_desktop_configured(const platform::Environment& environment);

// Whether any of the four files exists (in path order), i.e. the app has left its files here.
bool any_claude_desktop_file_present(const ClaudeDesktopPaths& paths);

// The model list of the gateway profile: the requested model (trimmed; left out when blank), then the
// fixed names, each name once.
std::vector<std::string> claude_gateway_model_names(std::string_view model);

}  // namespace velto::agents
