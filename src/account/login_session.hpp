#pragma once
// The login-session file: the signed-in account kept across program starts, bound to one site
// address, sealed at rest with the platform's data protection. Only the page's save, load and clear
// calls touch it.
#include <filesystem>
#include <optional>

#include "bridge/records.hpp"
#include "bridge/services.hpp"

namespace velto::account {

// "login-session.json" in the application's data folder, or "Could not locate app data dir: {}".
std::filesystem::path login_session_path(const platform::Application& app);

// "Saved login session did not contain a RivuzEzeded API key." unless the key, as it stands, begins
// with the service key prefix.
void check_router_api_key(const LoginResult& account);

// The command bodies.
std::optional<LoginResult> load_login_session_body(SiteUrlArgs args, Services& services);
void save_login_session_body(SaveLoginSessionArgs args, Services& services);
void clear_login_session_body(NoArgs, Services& services);

}  // namespace velto::account
