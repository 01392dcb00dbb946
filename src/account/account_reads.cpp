// get_user_profile, get_wallet_balance and get_model_discounts: the account as the page's header
// shows it, read with the signed-in user's bearer token.
#include <array>
#include <cstdint>
#include <limits>

#include "account/account_reads.hpp"
#include "account/command_bodies.hpp"
#include "account/reply_readers.hpp"
#include "account/service_commands.hpp"
#include "account/site_address.hpp"
#include "base/error.hpp"

namespace velto::account {
namespace {

// Every account read here is a GET carrying the bearer token and the site headers built from the
// normalized site.
platform::HttpRequest authorized_get(std::string url, std::string_view site, std::string_view token) {
    platform::HttpRequest request;
    request.method = "GET";
    request.url = std::move(url);
    add_bearer(request, token);
    add_site_headers(request, site);
    return request;
}

// A non-zero integer "code" at the root means the service refused; its "message" is taken as it
// stands. A float, a text or an integer beyond the signed range is no such code.
void fail_on_service_code(const nlohmann::json& reply, const std::string& prefix, std::string_view fallback) {
    // A reply that is not an object, or that has no "code", passes without a check.
    if (!reply.is_object()) return;
    const auto code = reply.find("code");
    if (code == reply.end()) return;
    bool failed = false;
    // nlohmann stores non-negative integers as unsigned, so "code": 7 lands here and fails.
    // 18446744073709551615 lies above the int64 maximum and passes, and 0 passes. A negative code
    // such as -1 takes the next branch and fails.
    if (code->is_number_unsigned()) {
        const auto value = code->get<std::uint64_t>();
        failed = value != 0 && value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    } else if (code->is_number_integer()) {
        failed = code->get<std::int64_t>() != 0;
    }
    if (!failed) return;
    const auto message = reply.find("message");
    // A missing or non-string message gives the fallback text after the prefix.
    throw Error(prefix + (message != reply.end() && message->is_string() ? message->get<std::string>()
                                                                          : std::string(fallback)));
}

// The normalized site and the token chosen from authToken or apiKey; the mapped address travels
// separately, through check_arguments' out-parameter.
struct Bearer {
    std::string site;
    std::string token;
};

// The common beginning, in its order: the site address, the address it maps to, the token.
template <class MapSite>
Bearer check_arguments(const AuthenticatedRouterOptions& options, std::string& address, MapSite map_site) {
    // map_site gets the already normalized site. An unusable site address is therefore reported
    // before a missing token, and the token check runs only once the mapping has succeeded.
    Bearer bearer;
    bearer.site = normalize_site_url(options.siteUrl);
    address = map_site(bearer.site);
    bearer.token = require_bearer_token(options.authToken, options.apiKey);
    return bearer;
}

}  // namespace

UserProfile get_user_profile_body(OptionsArgs<AuthenticatedRouterOptions> args, Services& services) {
    std::string origin;
    // The profile uses the origin from site_to_api_origin, while the wallet and discounts use
    // api_base_url. The lambda passed in chooses which mapping applies.
    const Bearer bearer = check_arguments(args.options, origin, [](const std::string& s) { return site_to_api_origin(s); });
    const auto client = command_http_client(services);
    const ReadReply reply = send_or_fail(*client, authorized_get(origin + "/api/user/me", bearer.site, bearer.token),
                                         "User profile request failed: ");
    return user_profile_from_reply(reply);
}

UserProfile user_profile_from_reply(const ReadReply& reply) {
    const nlohmann::json root = http_json_response("User profile", reply);
    UserProfile profile;
    // userId is the only required field; every other one stays empty when the reply has none of
    // the listed spellings.
    auto user_id = pick_json_string(root, {"userId", "user_id"});
    if (!user_id) throw Error("User profile response did not contain user_id.");
    profile.userId = std::move(*user_id);
    profile.username = pick_json_string(root, {"username"});
    profile.email = pick_json_string(root, {"email"});
    profile.phone = pick_json_string(root, {"phone", "phonenumber"});
    profile.accountName = pick_json_string(root, {"accountName", "account_name"});
    profile.lastLoginTime = pick_json_integer(root, {"lastLoginTime", "last_login_time"});
    profile.lastLoginSource = pick_json_string(root, {"lastLoginSource", "last_login_source"});
    return profile;
}

WalletBalance get_wallet_balance_body(OptionsArgs<AuthenticatedRouterOptions> args, Services& services) {
    std::string base;
    const Bearer bearer = check_arguments(args.options, base, [](const std::string& s) { return api_base_url(s); });
    const auto client = command_http_client(services);
    const ReadReply reply = send_or_fail(
        *client, authorized_get(base + "/billing/me/balance", bearer.site, bearer.token), "Wallet balance request failed: ");
    return wallet_balance_from_reply(reply);
}

WalletBalance wallet_balance_from_reply(const ReadReply& reply) {
    const nlohmann::json root = http_json_response("Wallet balance", reply);
    // The refusal check looks at the root, before unwrap_data_member chooses the part the fields
    // are read from.
    fail_on_service_code(root, "Wallet balance failed: ", "billing service returned an error");
    const nlohmann::json& data = unwrap_data_member(root);

    WalletBalance wallet;
    wallet.availableBalance = pick_json_number(data, {"availableBalance", "available_balance", "balance"});
    wallet.totalBalance = pick_json_number(data, {"totalBalance", "total_balance"});
    // At least one of the two balances must be present, which makes the dereference on the next
    // line valid.
    if (!wallet.availableBalance && !wallet.totalBalance)
        throw Error("Wallet balance response did not contain available_balance or total_balance.");
    // Available wins: available 10 and total 12 give 10, while total 12 alone gives 12.
    wallet.balance = wallet.availableBalance ? *wallet.availableBalance : *wallet.totalBalance;
    // A reply without a currency is reported as "USD".
    wallet.currency = pick_json_string(data, {"currency"}).value_or("USD");
    wallet.userId = pick_json_string(data, {"userId", "user_id"});
    wallet.frozenBalance = pick_json_number(data, {"frozenBalance", "frozen_balance"});
    wallet.lifetimeSpent = pick_json_number(data, {"lifetimeSpent", "lifetime_spent"});
    wallet.status = pick_json_string(data, {"status"});
    wallet.expiredTimeDeadline = pick_json_integer(data, {"expiredTimeDeadline", "expired_time_deadline"});
    return wallet;
}

ProviderDiscount fetch_provider_discount(platform::HttpClient& client, std::string_view base, std::string_view site,
                                         std::string_view token, std::string_view engine) {
    // The engine name is put into the query as given; the only caller here passes the three fixed
    // names. The query asks for hourly data over two days.
    const std::string url =
        std::string(base) + "/billing/discounts?engine=" + std::string(engine) + "&granularity=hour&days=2";
    const ReadReply reply = send_or_fail(client, authorized_get(url, site, token),
                                         "Provider discounts request failed for " + std::string(engine) + ": ");
    return provider_discount_from_reply(reply, engine);
}

ProviderDiscount provider_discount_from_reply(const ReadReply& reply, std::string_view engine) {
    const nlohmann::json root = http_json_response("Provider discounts", reply);
    fail_on_service_code(root, "Provider discounts failed for " + std::string(engine) + ": ",
                         "provider discount service returned an error");
    const nlohmann::json& data = unwrap_data_member(root);

    ProviderDiscount discount;
    if (data.is_object()) {
        // Only the last series entry's "pct" is used. A missing, non-array or empty series leaves
        // latestPct empty.
        const auto series = data.find("series");
        if (series != data.end() && series->is_array() && !series->empty())
            discount.latestPct = pick_json_number(series->back(), {"pct"});
    }
    // hasData follows latestPct, so a last entry without "pct" also counts as no data.
    discount.hasData = discount.latestPct.has_value();
    discount.generatedAt = pick_json_string(data, {"generatedAt", "generated_at"});
    return discount;
}

ModelDiscounts get_model_discounts_body(OptionsArgs<AuthenticatedRouterOptions> args, Services& services) {
    std::string base;
    const Bearer bearer = check_arguments(args.options, base, [](const std::string& s) { return api_base_url(s); });
    const auto client = command_http_client(services);
    ModelDiscounts discounts;
    // One after another; the first failure ends the command and the later engines are not asked.
    const std::array<std::pair<std::string_view, ProviderDiscount*>, 3> engines = {{
        {"anthropic", &discounts.claude},
        {"openai", &discounts.gpt},
        {"google", &discounts.gemini},
    }};
    // Each pair holds the engine name and the member its result goes into, so the three calls fill
    // claude, gpt and gemini in that order.
    for (const auto& [engine, member] : engines)
        *member = fetch_provider_discount(*client, base, bearer.site, bearer.token, engine);
    return discounts;
}

}  // namespace velto::account
