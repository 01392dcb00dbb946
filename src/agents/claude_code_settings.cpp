#include "agents/claude_code_settings.hpp"

#include <exception>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "account/site_address.hpp"
#include "agents/backup.hpp"
#include "agents/json_config.hpp"
#include "base/unicode_text.hpp"
#include "base/utf8.hpp"
#include "platform/files.hpp"

namespace velto::agents {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kBaseUrl = "ANTHROPIC_BASE_URL";
constexpr const char* kAuthToken = "ANTHROPIC_AUTH_TOKEN";

// Every routing variable an install of ours (or of an earlier version) may have left in `env`.
constexpr const char* kRoutingEnv[] = {
    "ANTHROPIC_BASE_URL",
    "ANTHROPIC_AUTH_TOKEN",
    "ANTHROPIC_MODEL",
    "ANTHROPIC_REASONING_MODEL",
    "ANTHROPIC_DEFAULT_HAIKU_MODEL",
    "ANTHROPIC_DEFAULT_HAIKU_MODEL_NAME",
    "ANTHROPIC_DEFAULT_OPUS_MODEL",
    "ANTHROPIC_DEFAULT_OPUS_MODEL_NAME",
    "ANTHROPIC_DEFAULT_SONNET_MODEL",
    "ANTHROPIC_DEFAULT_SONNET_MODEL_NAME",
};

// Top-level members of an older settings layout that pointed Claude Code elsewhere; `model` is the
// user's own choice and stays.
constexpr const char* kRoutingTopLevel[] = {"apiBaseUrl", "primaryModel", "smallFastModel"};

// The settings carry a token: a file we create is readable by its owner only.
void write_settings(const fs::path& path, const json& root, const platform::FileOps& files) {
    write_secret_file_creating_dirs(path, pretty_json_text(root), files);
}

}  // namespace

fs::path claude_settings_path(const platform::Environment& environment) {
    return home_dir(environment) / ".claude" / "settings.json";
}

InstallConfigResult install_claude_code_settings(std::string_view origin, std::string_view api_key,
                                                 std::string_view model, const platform::Environment& environment,
                                                 const platform::Clock& clock, const platform::FileOps& files) {
    const fs::path path = claude_settings_path(environment);
    // Read first: a file we cannot understand gets neither a backup nor a rewrite.
    json root = read_json_config_for_rewrite(path, json::object());
    const auto backup = ensure_backup(path, clock, files);

    if (!root.is_object()) root = json::object();
    json& env = root["env"];
    if (!env.is_object()) env = json::object();
    env[kBaseUrl] = std::string(origin);
    env[kAuthToken] = std::string(api_key);
    env["ANTHROPIC_MODEL"] = std::string(model);
    env["ANTHROPIC_DEFAULT_SONNET_MODEL"] = std::string(model);
    write_settings(path, root, files);

    InstallConfigResult result;
    result.configPath = path_text(path);
    if (backup) result.backupPath = path_text(*backup);
    result.apiBaseUrl = account::api_base_of_origin(origin);
    result.envPersistence = {"~/.claude/settings.json env"};
    return result;
}

RestoreResult restore_claude_code_settings(const platform::Environment& environment, const platform::FileOps& files) {
    const fs::path path = claude_settings_path(environment);
    RestoreResult result;
    result.configPath = path_text(path);

    std::error_code ec;
    (void)fs::status(path, ec);
    if (ec) return result;  // missing or out of reach: nothing to take out

    json5::Document document = read_json_config_document(path, json::object());
    json& root = document.value;
    if (!root.is_object()) return result;

    bool changed = false;
    if (const auto env = root.find("env"); env != root.end() && env->is_object()) {
        for (const char* key : kRoutingEnv) changed = env->erase(key) > 0 || changed;
        if (env->empty()) root.erase(env);
    }
    for (const char* key : kRoutingTopLevel) changed = root.erase(key) > 0 || changed;
    if (!changed) return result;

    check_rewritable(path, document);
    write_settings(path, root, files);
    result.restored = true;
    return result;
}

bool is_claude_code_configured(const fs::path& settings_path) {
    json root;
    try {
        root = read_json_config(settings_path, json::object());
    } catch (const std::exception&) {
        return false;
    }
    if (!root.is_object()) return false;
    const auto env = root.find("env");
    if (env == root.end() || !env->is_object()) return false;
    // A present ANTHROPIC_AUTH_TOKEN decides, whatever it holds: Claude Code prefers it to the key.
    auto token = env->find(kAuthToken);
    if (token == env->end()) token = env->find("ANTHROPIC_API_KEY");
    if (token == env->end() || !token->is_string() || unicode::trim(token->get_ref<const std::string&>()).empty()) {
        return false;
    }
    const auto base = env->find(kBaseUrl);
    return base != env->end() && base->is_string() && account::is_router_host(base->get_ref<const std::string&>());
}

}  // namespace velto::agents
