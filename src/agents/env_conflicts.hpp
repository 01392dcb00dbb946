#pragma once
// Persistent user and machine environment variables whose names hold the agent's provider word
// ("OPENAI" for the Codex agents, "ANTHROPIC" for the Claude agents): they may override what the
// program writes into the agent's configuration. Values are shown masked; the scan only reads.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/records.hpp"
#include "platform/registry.hpp"

namespace velto::agents {

inline constexpr std::string_view kUserEnvironmentPath = "HKEY_CURRENT_USER\\Environment";
inline constexpr std::string_view kMachineEnvironmentPath =
    "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// "OPENAI" or "ANTHROPIC" for a validated id.
std::string provider_word(std::string_view agent_id);

// One registry key as read: where it is, and its values (none when it could not be opened).
struct EnvironmentKey {
    std::string source_path;
    std::optional<std::vector<platform::RegistryValue>> values;
};

// The findings over the keys in order, each key's values in their order. A value is left out when its
// name is not valid UTF-16, its type number is above 11, its name (ASCII upper-cased) lacks the word,
// or its text is blank.
std::vector<EnvConflict> env_conflicts_in(std::string_view provider_word, std::span<const EnvironmentKey> keys);

// The value's text by its type: strings decoded (trailing NULs dropped, a multi-string's NULs as line
// breaks, references not expanded), a 4-byte dword and an 8-byte qword in unsigned decimal, anything
// else (other sizes too) as its bytes in a bracketed decimal list such as "[1, 2, 255]".
std::string registry_value_text(const platform::RegistryValue& value);

// Counting code points: 9 or more give the first 4, "..." and the last 4; fewer give "******".
std::string mask_value_text(std::string_view text);

// The command body: validates the id ("Unsupported agent: {id}"), reads the user key, then the
// machine key.
std::vector<EnvConflict> detect_agent_env_conflicts(std::string_view agent_id, const platform::Registry& registry);

}  // namespace velto::agents
