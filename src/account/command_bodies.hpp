#pragma once
// The account commands whose bodies live with their subsystem, as the command table calls them.
#include <optional>

#include "bridge/records.hpp"
#include "bridge/services.hpp"

namespace velto::account {

// login_session.cpp
std::optional<LoginResult> load_login_session_body(SiteUrlArgs args, Services& services);
void save_login_session_body(SaveLoginSessionArgs args, Services& services);
void clear_login_session_body(NoArgs, Services& services);
// telemetry.cpp
void track_telemetry_event_body(TelemetryArgs args, Services& services);
// account_reads.cpp
UserProfile get_user_profile_body(OptionsArgs<AuthenticatedRouterOptions> args, Services& services);
WalletBalance get_wallet_balance_body(OptionsArgs<AuthenticatedRouterOptions> args, Services& services);
ModelDiscounts get_model_discounts_body(OptionsArgs<AuthenticatedRouterOptions> args, Services& services);
// verification_login.cpp
VerificationCodeResult send_verification_code_body(OptionsArgs<SendVerificationCodeOptions> args, Services& services);
LoginResult login_with_verification_code_body(OptionsArgs<VerificationCodeLoginOptions> args, Services& services);

}  // namespace velto::account
