/*
 * Checks the agent table. The four ids map to their display names, CLI program names and install
 * pages, and claude-desktop has no CLI program. Ids must match exactly. Unknown ids throw, with
 * the id quoted in the error, have no CLI, and fall back to the Codex install page.
 */
#include <gtest/gtest.h>

#include "agents/agent_table.hpp"
#include "base/error.hpp"
#include "bridge/records.hpp"

namespace velto::agents {
namespace {

// Returns the error text thrown by run, or "<no failure>" when nothing was thrown.
std::string failure_of(const std::function<void()>& run) {
    try {
        run();
    } catch (const Error& e) {
        return e.what();
    }
    return "<no failure>";
}

TEST(AgentTable, ValidIdsAndTheirProperties) {
    struct Row {
        std::string id, name;
        std::optional<std::string> cli;
        std::string_view page;
    };
    const Row rows[] = {
        {"codex-cli", "Codex CLI", "codex", kCodexInstallPage},
        {"claude-cli", "Claude Code", "claude", kClaudeCodeInstallPage},
        {"codex-desktop", "Codex", "codex", kCodexInstallPage},
        {"claude-desktop", "Claude", std::nullopt, kClaudeDesktopInstallPage},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(validate_agent_id(row.id), row.id);
        EXPECT_EQ(agent_display_name(row.id), row.name);
        EXPECT_EQ(agent_cli_program(row.id), row.cli) << row.id;
        EXPECT_EQ(agent_install_page_url(row.id), row.page);
    }
    EXPECT_EQ(std::string_view(default_agent_id()), kCodexDesktop);
}

TEST(AgentTable, AnythingElseIsUnsupportedAndNamedAsReceived) {
    // Case changes, surrounding spaces and the bare word "codex" are all rejected.
    for (const std::string id : {"claude-code", "", "Codex-Desktop", "codex-desktop ", " codex-cli", "codex"}) {
        EXPECT_EQ(failure_of([&] { validate_agent_id(id); }), "Unsupported agent: " + id);
        EXPECT_EQ(failure_of([&] { agent_display_name(id); }), "Unsupported agent: " + id);
        EXPECT_EQ(agent_cli_program(id), std::nullopt);
        EXPECT_EQ(agent_install_page_url(id), kCodexInstallPage);
    }
}

TEST(AgentTable, AvailabilityFollowsTheKindOfAgent) {
    struct Case {
        const char* id;
        bool cli, desktop, available;
    };
    // CLI agents are available only when the CLI is found, and desktop agents only when the
    // desktop app is found. An unknown id is available when either is found.
    const Case cases[] = {
        {"codex-cli", true, false, true},      {"codex-cli", false, true, false},
        {"claude-cli", true, false, true},     {"claude-cli", false, true, false},
        {"codex-desktop", true, false, false}, {"codex-desktop", false, true, true},
        {"claude-desktop", false, true, true}, {"claude-desktop", true, false, false},
        {"other", false, false, false},        {"other", true, false, true},
        {"other", false, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(agent_available(c.id, c.cli, c.desktop), c.available) << c.id << " " << c.cli << c.desktop;
    }
}

}  // namespace
}  // namespace velto::agents
