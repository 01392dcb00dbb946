#pragma once
// Reading the account's replies: profile, wallet balance and one engine's discounts, each from a
// reply as received (status and body), with the texts the page receives for every failure.
#include <string_view>

#include "account/service_http.hpp"
#include "bridge/records.hpp"

namespace velto::account {

UserProfile user_profile_from_reply(const ReadReply& reply);
WalletBalance wallet_balance_from_reply(const ReadReply& reply);
// `engine` names the engine in a refusal's text ("anthropic", "openai" or "google").
ProviderDiscount provider_discount_from_reply(const ReadReply& reply, std::string_view engine);

}  // namespace velto::account
