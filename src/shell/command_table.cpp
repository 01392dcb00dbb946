/*
 * Maps each command name the page can call to a mode, a flag and a handler made by the command
 * template from an argument decoder and a body. The table is a fixed array built at compile time;
 * command_table hands it out as a span, and find_command searches any such span by exact name.
 * Adding a command means a body, a decoder, an entry here and a raised array size.
 */
#include "shell/command_table.hpp"

#include <array>
#include <optional>

#include "account/command_bodies.hpp"
#include "shell/command_adapters.hpp"

namespace velto {

namespace {

using enum CommandMode;

// The size must match the entries listed, 25 here; a 26th entry will not compile until it is
// raised. Names must stay distinct, because find_command returns the first match and would hide
// any later entry with the same name.
constexpr std::array<CommandEntry, 25> kCommands = {{
    {"detect_codex", Asynchronous, false, command<decode_no_args, detect_codex_body>},
    {"detect_agent", Asynchronous, true, command<decode_agent_id, detect_agent_body>},
    {"detect_agent_env_conflicts", Synchronous, true, command<decode_agent_id, detect_agent_env_conflicts_body>},
    {"open_codex_install", Asynchronous, false, command<decode_no_args, open_codex_install_body>},
    {"open_agent_install", Asynchronous, true, command<decode_agent_id, open_agent_install_body>},
    {"localize_codex_zh_cn", Asynchronous, false, command<decode_no_args, localize_codex_zh_cn_body>},
    {"install_codex_config", Asynchronous, true, command<decode_install_options, install_codex_config_body>},
    {"restore_native_config", Asynchronous, false, command<decode_no_args, restore_native_config_body>},
    {"restore_agent_config", Asynchronous, true, command<decode_restore_agent_config, restore_agent_config_body>},
    {"relaunch_codex", Asynchronous, false, command<decode_no_args, relaunch_codex_body>},
    {"relaunch_agent", Asynchronous, true, command<decode_agent_id, relaunch_agent_body>},
    {"login_with_velto_router", Asynchronous, true, command<decode_login_with_router, login_with_velto_router_body>},
    {"send_verification_code", Asynchronous, true, command<decode_send_verification_code_options, account::send_verification_code_body>},
    {"login_with_verification_code", Asynchronous, true, command<decode_verification_code_login_options, account::login_with_verification_code_body>},
    {"get_model_discounts", Asynchronous, true, command<decode_authenticated_router_options, account::get_model_discounts_body>},
    {"get_user_profile", Asynchronous, true, command<decode_authenticated_router_options, account::get_user_profile_body>},
    {"get_wallet_balance", Asynchronous, true, command<decode_authenticated_router_options, account::get_wallet_balance_body>},
    {"open_site_page", Asynchronous, true, command<decode_open_site_page_options, open_site_page_body>},
    {"open_external_url", Asynchronous, true, command<decode_url, open_external_url_body>},
    {"track_telemetry_event", Asynchronous, true, command<decode_telemetry, account::track_telemetry_event_body>},
    {"load_login_session", Synchronous, true, command<decode_site_url, account::load_login_session_body>},
    {"save_login_session", Synchronous, true, command<decode_save_login_session, account::save_login_session_body>},
    {"clear_login_session", Synchronous, false, command<decode_no_args, account::clear_login_session_body>},
    {"smoke_test", Asynchronous, true, command<decode_smoke_options, account::smoke_test_body>},
    {"restart_app", Synchronous, false, command<decode_no_args, restart_app_body>},
}};

}  // namespace

// The span views a static array, so it stays valid for the life of the program.
std::span<const CommandEntry> command_table() { return kCommands; }

// A linear search in table order, at most one comparison per entry, which is cheap for 25 entries.
const CommandEntry* find_command(std::span<const CommandEntry> table, std::string_view name) {
    // string_view equality compares the lengths first, then every byte: no prefix, no case folding,
    // and an embedded NUL is a byte like any other.
    for (const auto& entry : table)
        if (entry.name == name) return &entry;
    // Unknown names land here; for the program's own table so does an empty name, since no entry's
    // name is empty.
    return nullptr;
}

}  // namespace velto
