/*
 * Holds the four agents in one fixed table that every lookup searches by exact id. Functions that
 * name an agent throw for unknown text. The install page and availability fall back to defaults
 * instead.
 */
#include "agents/agent_table.hpp"

#include <array>

#include "base/error.hpp"

namespace velto::agents {
namespace {

// The desktop flag chooses which of the two installed flags agent_available looks at.
struct AgentRow {
    std::string_view id;
    std::string_view display_name;
    std::string_view cli_program;  // empty: none
    std::string_view install_page;
    bool desktop;
};

constexpr std::array<AgentRow, 4> kAgents{{
    {kCodexCli, "Codex CLI", "codex", kCodexInstallPage, false},
    {kClaudeCli, "Claude Code", "claude", kClaudeCodeInstallPage, false},
    {kCodexDesktop, "Codex", "codex", kCodexInstallPage, true},
    {kClaudeDesktop, "Claude", "", kClaudeDesktopInstallPage, true},
}};

// Linear search over four rows; ids are unique, so the first match is the only one.
const AgentRow* find_agent(std::string_view id) {
    for (const auto& row : kAgents) {
        if (row.id == id) return &row;
    }
    return nullptr;
}

}  // namespace


std::string validate_agent_id(std::string_view id) {
    if (find_agent(id) == nullptr) throw Error("Unsupported agent: " + std::string(id));
    return std::string(id);
}

std::string agent_display_name(std::string_view id) {
    const AgentRow* row = find_agent(id);
    if (row == nullptr) throw Error("Unsupported agent: " + std::string(id));
    return std::string(row->display_name);
}

std::optional<std::string> agent_cli_program(std::string_view id) {
    const AgentRow* row = find_agent(id);
    if (row == nullptr || row->cli_program.empty()) return std::nullopt;
    return std::string(row->cli_program);
}

// Unknown text gets the Codex install page instead of an error.
std::string agent_install_page_url(std::string_view id) {
    const AgentRow* row = find_agent(id);
    return std::string(row != nullptr ? row->install_page : kCodexInstallPage);
}

// For an unknown id, either flag is enough; for example, claude-desktop with only its program
// found is unavailable.
bool agent_available(std::string_view id, bool cli_installed, bool desktop_installed) {
    const AgentRow* row = find_agent(id);
    if (row == nullptr) return cli_installed || desktop_installed;
    return row->desktop ? desktop_installed : cli_installed;
}

}  // namespace velto::agents
