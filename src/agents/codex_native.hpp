#pragma once
// The Codex writer and restorer of this machine's own ~/.codex (shared by the Codex desktop app and
// the Codex command-line tool): config.toml gets the routing block, auth.json the service key.
// Each file gets its one backup before its first change; a restore leaves the backups alone. Every
// write goes through `files`.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/records.hpp"
#include "platform/environment.hpp"
#include "platform/file_ops.hpp"

namespace velto::agents {

std::filesystem::path codex_config_path(const platform::Environment& env);
std::filesystem::path codex_auth_path(const platform::Environment& env);

// The message of the TOML reader when `text` is not a TOML document, else none. It names the reason,
// line and column but never a byte of the text (a value could be a key).
std::optional<std::string> toml_error(std::string_view text);

// Refuses a new text that is not TOML ("Generated Codex config was invalid TOML: {error}") before
// anything is written; the file as it stands need not be TOML.
// `api_base` is the API base address the install derived from the site address.
InstallConfigResult install_codex_native(const InstallOptions& options, std::string_view api_base,
                                         const platform::Environment& env, const platform::Clock& clock,
                                         const platform::FileOps& files = platform::system_file_ops());

// Replaces auth.json by {"OPENAI_API_KEY": key} (owner-only); answers the notes for envPersistence.
std::vector<std::string> write_codex_auth(std::string_view api_key, const platform::Environment& env,
                                          const platform::Clock& clock, const platform::FileOps& files = platform::system_file_ops());

// Takes OPENAI_API_KEY out of the file when it holds a service key (a key of the user's own stays),
// deleting the file when nothing else is left. Answers whether the file changed.
bool remove_codex_auth_key(const std::filesystem::path& path, const platform::FileOps& files = platform::system_file_ops());

// Takes the service key out of auth.json, then the routing settings out of config.toml. A config.toml
// that is TOML but would not be after the change is refused ("Restored Codex config was invalid
// TOML: {error}") and left as it was.
RestoreResult restore_codex_native(const platform::Environment& env, const platform::FileOps& files = platform::system_file_ops());

}  // namespace velto::agents
