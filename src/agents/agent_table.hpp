#pragma once
// The four supported coding agents and their fixed properties. Ids are wire texts, compared whole and
// case-sensitively; the text received is the text kept.
#include <optional>
#include <string>
#include <string_view>

namespace velto::agents {

inline constexpr std::string_view kCodexCli = "codex-cli";
inline constexpr std::string_view kClaudeCli = "claude-cli";
inline constexpr std::string_view kCodexDesktop = "codex-desktop";
inline constexpr std::string_view kClaudeDesktop = "claude-desktop";

// Install pages on the agent makers' sites.
inline constexpr std::string_view kCodexInstallPage = "https://openai.com/codex";
inline constexpr std::string_view kClaudeCodeInstallPage = "https://docs.anthropic.com/en/docs/claude-code/setup";
inline constexpr std::string_view kClaudeDesktopInstallPage = "https://claude.ai/download";

// The id itself, or "Unsupported agent: {id}" with the text exactly as received.
std::string validate_agent_id(std::string_view id);

// "Codex CLI", "Claude Code", "Codex", "Claude"; any other text fails as validate_agent_id does.
std::string agent_display_name(std::string_view id);

// "codex" for both Codex agents, "claude" for Claude Code; none for the Claude desktop app and others.
std::optional<std::string> agent_cli_program(std::string_view id);

// The agent's install page; any other text gets the Codex page.
std::string agent_install_page_url(std::string_view id);

// Command-line agents count when their program is found, desktop agents when their state is there;
// an unknown text when either is.
bool agent_available(std::string_view id, bool cli_installed, bool desktop_installed);

}  // namespace velto::agents
