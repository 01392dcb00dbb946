/*
 * Writes and undoes the Claude desktop app's routing through the service's gateway. Install,
 * restore and the check all start from claude_desktop_paths, which derives the four file locations
 * from the environment. Install backs up the files, sets both configs to "3p", writes the profile
 * and registers it through update_claude_desktop_meta. Restore reverses those steps on the files
 * that exist: it sets "1p" and calls the index update with no id. is_claude_desktop_configured
 * reads the index first and falls back to the profile itself.
 */
#include "agents/claude_desktop_profile.hpp"

#include <algorithm>
#include <exception>
#include <system_error>

#include <nlohmann/json.hpp>

#include "account/site_address.hpp"
#include "agents/backup.hpp"
#include "agents/json_config.hpp"
#include "base/unicode_text.hpp"
#include "base/utf8.hpp"
#include "base/utf8_path.hpp"
#include "platform/files.hpp"

namespace velto::agents {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Models the gateway offers besides the requested one.
constexpr const char* kFixedModels[] = {"claude-haiku-4-5", "claude-opus-4-8", "claude-opus-4-7", "claude-opus-4-6"};

// What the install puts into the 3p config's enterpriseConfig (by hand or an older version of ours)
// and a restore takes out again.
constexpr const char* kGatewayEnterpriseMembers[] = {
    "disableDeploymentModeChooser", "inferenceGatewayApiKey", "inferenceGatewayAuthScheme",
    "inferenceGatewayBaseUrl",      "inferenceProvider",
};

// Metadata readable: the entry is there (a folder counts, as the app could have put it there).
bool present(const fs::path& path) {
    // Any error reported by status makes the entry count as not present; the returned type is
    // ignored.
    std::error_code ec;
    (void)fs::status(path, ec);
    return !ec;
}

// Only a not_found status counts as absent. An entry whose status fails for another reason is
// neither present nor absent, so restore still tries to rewrite it.
bool absent(const fs::path& path) {
    std::error_code ec;
    return fs::status(path, ec).type() == fs::file_type::not_found;
}

// Matches only an object whose "id" is a string equal to our profile id; entries with a missing or
// non-string id never match.
bool names_our_profile(const json& entry) {
    if (!entry.is_object()) return false;
    const auto id = entry.find("id");
    return id != entry.end() && id->is_string() && id->get_ref<const std::string&>() == kClaudeGatewayProfileId;
}

// A non-object root such as an array, string or null is replaced by an empty object, and its
// content is lost on the next write.
json object_or_empty(json value) { return value.is_object() ? std::move(value) : json::object(); }

}  // namespace

ClaudeDesktopPaths claude_desktop_paths(const platform::Environment& environment) {
    const auto local = environment.get("LOCALAPPDATA");
    // With LOCALAPPDATA set to ...\Local, the desktop config is
    // ...\Local\Claude\claude_desktop_config.json and the index is
    // ...\Local\Claude-3p\configLibrary\_meta.json.
    const fs::path base = local ? path_from_utf8(*local) : home_dir(environment) / "AppData" / "Local";
    const fs::path gateway = base / "Claude-3p";
    const fs::path library = gateway / "configLibrary";
    return {base / "Claude" / "claude_desktop_config.json", gateway / "claude_desktop_config.json",
            library / (std::string(kClaudeGatewayProfileId) + ".json"), library / "_meta.json"};
}

void set_deployment_mode(const fs::path& path, std::string_view mode, const platform::FileOps& files) {
    // Only deploymentMode is overwritten; every other member of the root is written back as read.
    json root = object_or_empty(read_json_config_for_rewrite(path, json::object()));
    root["deploymentMode"] = std::string(mode);
    write_json_pretty(path, root, files);
}

std::vector<std::string> claude_gateway_model_names(std::string_view model) {
    std::vector<std::string> names;
    const auto add = [&](std::string_view name) {
        // The linear search keeps the first occurrence. A request of "claude-opus-4-7" gives four
        // names, with it first, then haiku, opus-4-8 and opus-4-6.
        if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
    };
    // The trimmed request is added before the fixed names so it heads the list; a blank request is
    // left out.
    if (const std::string_view requested = unicode::trim(model); !requested.empty()) add(requested);
    for (const char* name : kFixedModels) add(name);
    return names;
}

InstallConfigResult install_claude_desktop_profile(std::string_view origin, std::string_view api_key,
                                                   std::string_view model,
                                                   const platform::Environment& environment,
                                                   const platform::Clock& clock, const platform::FileOps& files) {
    const ClaudeDesktopPaths paths = claude_desktop_paths(environment);
    std::optional<fs::path> first_backup;
    // All four backups are taken before any write, so they hold the pre-install contents. Only the
    // first backup made, in path order, is reported: with no desktop config but an existing 3p
    // config, that is the 3p config's backup.
    for (const fs::path* path : {&paths.desktopConfig, &paths.gatewayDesktopConfig, &paths.gatewayProfile,
                                 &paths.libraryMeta}) {
        auto backup = ensure_backup(*path, clock, files);
        if (backup && !first_backup) first_backup = std::move(backup);
    }

    set_deployment_mode(paths.desktopConfig, "3p", files);
    set_deployment_mode(paths.gatewayDesktopConfig, "3p", files);

    json models = json::array();
    for (const std::string& name : claude_gateway_model_names(model)) {
        // Every model, fixed ones included, is marked with supports1m true.
        models.push_back({{"name", name}, {"supports1m", true}});
    }
    const json profile = {
        {"coworkEgressAllowedHosts", json::array({"*"})},
        {"disableDeploymentModeChooser", true},
        {"inferenceGatewayApiKey", std::string(api_key)},
        {"inferenceGatewayAuthScheme", "bearer"},
        {"inferenceGatewayBaseUrl", std::string(origin)},
        {"inferenceModels", std::move(models)},
        {"inferenceProvider", "gateway"},
    };
    // The profile holds the key: a new file is readable by its owner only.
    write_secret_file_creating_dirs(paths.gatewayProfile, pretty_json_text(profile), files);

    // The index is written only after the profile file, and any earlier entry for our id is
    // replaced rather than duplicated.
    update_claude_desktop_meta(paths.libraryMeta, kClaudeGatewayProfileId, files);

    InstallConfigResult result;
    result.configPath = path_text(paths.gatewayProfile);
    if (first_backup) result.backupPath = path_text(*first_backup);
    // The profile stores the origin itself, while the result reports the API base derived from it.
    result.apiBaseUrl = account::api_base_of_origin(origin);
    result.envPersistence = {"Claude Desktop 3P gateway profile"};
    return result;
}

void update_claude_desktop_meta(const fs::path& path, std::optional<std::string_view> id,
                                const platform::FileOps& files) {
    json root = object_or_empty(read_json_config_for_rewrite(path, json::object()));

    // The array is rebuilt from the old one without our entries, so a repeated install leaves one
    // entry. A missing or non-array entries member starts empty.
    json entries = json::array();
    if (const auto old = root.find("entries"); old != root.end() && old->is_array()) {
        for (const json& entry : *old) {
            if (!names_our_profile(entry)) entries.push_back(entry);
        }
    }

    if (id) {
        // Our entry goes last and becomes appliedId whatever was applied before.
        entries.push_back({{"id", std::string(*id)}, {"name", std::string(kClaudeGatewayProfileName)}});
        root["appliedId"] = std::string(*id);
    } else if (const auto applied = root.find("appliedId");
               applied != root.end() && applied->is_string() &&
               applied->get_ref<const std::string&>() == kClaudeGatewayProfileId) {
        // Our profile was the applied one: hand over to the first profile left, if any.
        const auto next = std::find_if(entries.begin(), entries.end(), [](const json& entry) {
            // Entries without a string id cannot take over. When none qualifies, appliedId is
            // erased rather than left naming a removed profile.
            if (!entry.is_object()) return false;
            const auto entry_id = entry.find("id");
            return entry_id != entry.end() && entry_id->is_string();
        });
        if (next != entries.end()) *applied = (*next)["id"];
        else root.erase(applied);
    }

    root["entries"] = std::move(entries);
    write_json_pretty(path, root, files);
}

RestoreResult restore_claude_desktop(const platform::Environment& environment, const platform::FileOps& files) {
    const ClaudeDesktopPaths paths = claude_desktop_paths(environment);
    RestoreResult result;
    result.configPath = path_text(paths.gatewayProfile);
    // Decided before anything changes.
    result.restored = is_claude_desktop_configured(environment) || any_claude_desktop_file_present(paths);

    // Only files that are there are touched: creating them would make a machine without the app look
    // as if the app were installed.
    if (!absent(paths.desktopConfig)) set_deployment_mode(paths.desktopConfig, "1p", files);

    // The 3p config's mode switch is done inline here so the gateway members leave in the same
    // rewrite.
    if (!absent(paths.gatewayDesktopConfig)) {
        json root = object_or_empty(read_json_config_for_rewrite(paths.gatewayDesktopConfig, json::object()));
        root["deploymentMode"] = "1p";
        if (const auto enterprise = root.find("enterpriseConfig");
            enterprise != root.end() && enterprise->is_object()) {
            for (const char* key : kGatewayEnterpriseMembers) enterprise->erase(key);
            // enterpriseConfig goes only when nothing else is left in it: {inferenceProvider,
            // orgId} keeps orgId.
            if (enterprise->empty()) root.erase(enterprise);
        }
        write_json_pretty(paths.gatewayDesktopConfig, root, files);
    }

    // The profile file goes before the index stops naming it.
    remove_file_if_present(paths.gatewayProfile, files);

    // With no id, the update only drops our entries and hands appliedId on.
    if (!absent(paths.libraryMeta)) update_claude_desktop_meta(paths.libraryMeta, std::nullopt, files);
    return result;
}

bool is_claude_desktop_configured(const platform::Environment& environment) {
    const ClaudeDesktopPaths paths = claude_desktop_paths(environment);
    try {
        const json meta = read_json_config(paths.libraryMeta, json::object());
        if (meta.is_object()) {
            const auto entries = meta.find("entries");
            // A listed entry is enough; the profile's content is not checked in that case.
            if (entries != meta.end() && entries->is_array() &&
                std::any_of(entries->begin(), entries->end(), names_our_profile)) {
                return true;
            }
        }
    } catch (const std::exception&) {
        // An index we cannot read says nothing; the profile itself may still tell.
    }
    try {
        const json profile = read_json_config(paths.gatewayProfile, json::object());
        if (!profile.is_object()) return false;
        const auto provider = profile.find("inferenceProvider");
        const auto base = profile.find("inferenceGatewayBaseUrl");
        // Both the provider "gateway" and a base URL that account::is_router_host accepts are
        // needed, so a profile pointing the gateway elsewhere counts as not configured.
        return provider != profile.end() && *provider == "gateway" && base != profile.end() && base->is_string() &&
               account::is_router_host(base->get_ref<const std::string&>());
    } catch (const std::exception&) {
        return false;
    }
}

bool any_claude_desktop_file_present(const ClaudeDesktopPaths& paths) {
    // Uses present, so a file whose status cannot be read counts as missing here, while restore's
    // absent checks would still rewrite it.
    return present(paths.desktopConfig) || present(paths.gatewayDesktopConfig) || present(paths.gatewayProfile) ||
           present(paths.libraryMeta);
}

}  // namespace velto::agents
