#pragma once
// Claude Code's user settings, ~/.claude/settings.json: its `env` object applies to every run, so the
// service's base address, token and model names go there. Everything else in the file keeps its
// content; the file is rewritten as strict pretty JSON, so comments and key order survive only in the
// backup. Every write goes through `files`.
#include <filesystem>
#include <string_view>

#include "bridge/records.hpp"
#include "platform/environment.hpp"
#include "platform/file_ops.hpp"

namespace velto::agents {

// The home folder joined with ".claude" and "settings.json"; touches no file.
std::filesystem::path claude_settings_path(const platform::Environment& environment);

// Sets ANTHROPIC_BASE_URL (the origin as passed), ANTHROPIC_AUTH_TOKEN, ANTHROPIC_MODEL and
// ANTHROPIC_DEFAULT_SONNET_MODEL in `env`. A file that cannot be read or parsed fails before its
// backup is made and stays as it is.
InstallConfigResult install_claude_code_settings(std::string_view origin, std::string_view api_key,
                                                 std::string_view model, const platform::Environment& environment,
                                                 const platform::Clock& clock, const platform::FileOps& files = platform::system_file_ops());

// Takes the routing members out of `env` (and `env` when nothing is left) and three old top-level
// members; writes only when one of them was there. A missing file or a root that is not an object
// answers restored false and is left alone.
RestoreResult restore_claude_code_settings(const platform::Environment& environment, const platform::FileOps& files = platform::system_file_ops());

// Whether the settings route Claude Code through the service: `env` holds a non-blank token
// (ANTHROPIC_AUTH_TOKEN when that key is present, whatever it holds, else ANTHROPIC_API_KEY) and an
// ANTHROPIC_BASE_URL on a routing host. Never fails: an unreadable or unparsable file is false.
bool is_claude_code_configured(const std::filesystem::path& settings_path);

}  // namespace velto::agents
