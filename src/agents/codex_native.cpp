#include "agents/codex_native.hpp"

#include <system_error>

#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include "account/api_key.hpp"
#include "account/site_address.hpp"
#include "agents/agent_file_limits.hpp"
#include "agents/backup.hpp"
#include "agents/codex_config_text.hpp"
#include "agents/json_config.hpp"
#include "base/error.hpp"
#include "base/utf8.hpp"
#include "platform/files.hpp"

namespace velto::agents {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAuthKeyMember = "OPENAI_API_KEY";


void create_folder(const fs::path& file, const char* what) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) throw Error(std::string("Could not create ") + what + " dir: " + ec.message());
}

}  // namespace

fs::path codex_config_path(const platform::Environment& env) { return home_dir(env) / ".codex" / "config.toml"; }
fs::path codex_auth_path(const platform::Environment& env) { return home_dir(env) / ".codex" / "auth.json"; }

std::optional<std::string> toml_error(std::string_view text) {
    try {
        (void)toml::parse(text);
        return std::nullopt;
    } catch (const toml::parse_error& e) {
        // The reader quotes what it found ("unknown escape sequence '\q'", "existing table 'x'"):
        // those bytes come from the file, so the reason ends before the first quote.
        std::string reason(e.description());
        reason.resize(reason.find('\'') == std::string::npos ? reason.size() : reason.find('\''));
        while (!reason.empty() && (reason.back() == ' ' || reason.back() == ',' || reason.back() == ':'))
            reason.pop_back();
        const auto& at = e.source().begin;
        return reason + " at line " + std::to_string(at.line) + ", column " + std::to_string(at.column);
    }
}

InstallConfigResult install_codex_native(const InstallOptions& options, std::string_view api_base,
                                         const platform::Environment& env, const platform::Clock& clock,
                                         const platform::FileOps& files) {
    const fs::path config = codex_config_path(env);
    // The file as it stands need not be TOML: taking out what earlier installs left may be exactly what
    // repairs it. The check on the new text below keeps the file safe, and the backup holds the original.
    const std::string current = read_optional_file(config, kMaxAgentFileBytes, files).value_or("");
    create_folder(config, "config");
    const std::optional<fs::path> backup = ensure_backup(config, clock, files);
    const std::string text = codex::build_codex_config_text(current, api_base, options.model, options.apiKey);
    if (auto error = toml_error(text)) throw Error("Generated Codex config was invalid TOML: " + *error);
    write_secret_file_creating_dirs(config, text, files);  // it carries the key as the bearer token
    std::vector<std::string> notes = write_codex_auth(options.apiKey, env, clock, files);

    InstallConfigResult result;
    result.configPath = path_text(config);
    if (backup) result.backupPath = path_text(*backup);
    result.apiBaseUrl = api_base;
    result.envPersistence = std::move(notes);
    return result;
}

std::vector<std::string> write_codex_auth(std::string_view api_key, const platform::Environment& env,
                                          const platform::Clock& clock, const platform::FileOps& files) {
    std::vector<std::string> notes;
    const fs::path auth = codex_auth_path(env);
    create_folder(auth, "auth");
    if (const std::optional<fs::path> backup = ensure_backup(auth, clock, files))
        notes.push_back("Original auth.json backup available at " + path_text(*backup));
    std::string text;
    try {
        text = pretty_json_text(nlohmann::json::object({{kAuthKeyMember, std::string(api_key)}}));
    } catch (const std::exception& e) {
        throw Error(std::string("Could not generate auth.json: ") + e.what());
    }
    write_secret_file_creating_dirs(auth, text, files);
    notes.push_back(path_text(auth));
    return notes;
}

bool remove_codex_auth_key(const fs::path& path, const platform::FileOps& files) {
    const std::optional<std::string> text = read_optional_file(path, kMaxAgentFileBytes, files);
    if (!text || text->find_first_not_of(" \t\r\n\f\v") == std::string::npos) return false;
    json5::Document document = read_json_config_document(path, nlohmann::json::object());
    nlohmann::json& value = document.value;
    if (!value.is_object()) return false;
    const auto key = value.find(kAuthKeyMember);
    // Only the key this program wrote goes; a key of the user's own is their login, not ours.
    if (key == value.end() || !key->is_string() || !account::is_service_key(key->get_ref<const std::string&>())) return false;
    value.erase(key);
    if (value.empty()) {
        remove_file_if_present(path, files);
    } else {
        check_rewritable(path, document);
        write_secret_file_creating_dirs(path, pretty_json_text(value), files);  // the rest may be tokens
    }
    return true;
}

RestoreResult restore_codex_native(const platform::Environment& env, const platform::FileOps& files) {
    const fs::path config = codex_config_path(env);
    const fs::path auth = codex_auth_path(env);

    // auth.json first: the service key leaves it even when config.toml cannot be read or rewritten.
    const bool auth_changed = remove_codex_auth_key(auth, files);

    bool config_changed = false;
    if (const std::optional<std::string> current = read_optional_file(config, kMaxAgentFileBytes, files)) {
        const std::string stripped = codex::strip_codex_router_config(*current);
        if (stripped != *current) {
            // A file that was TOML must stay TOML; one that was not cannot be made worse, and the key
            // must not stay in it.
            if (!toml_error(*current)) {
                if (auto error = toml_error(stripped)) throw Error("Restored Codex config was invalid TOML: " + *error);
            }
            write_file_creating_dirs(config, stripped, files);
            config_changed = true;
        }
    }

    RestoreResult result;
    result.restored = auth_changed || config_changed;
    result.configPath = path_text(config);
    return result;
}

}  // namespace velto::agents
