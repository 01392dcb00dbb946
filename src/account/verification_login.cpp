// send_verification_code and login_with_verification_code. Every argument is checked before the
// client is built, so a refused argument never reaches the service.
#include "account/verification_login.hpp"

#include "account/api_key.hpp"
#include "account/command_bodies.hpp"
#include "account/reply_readers.hpp"
#include "account/service_commands.hpp"
#include "account/site_address.hpp"
#include "base/error.hpp"
#include "base/url.hpp"
#include "platform/files.hpp"

namespace velto::account {

namespace {

// The fixed register_source value sent in every code-login body, for phone and e-mail sign-in
// alike.
constexpr std::string_view kRegisterSource = "zovadezadez-edizuzo";

// The field name that require_non_empty puts into its error for a missing identifier: the
// phone-number label for "phone", the e-mail label for anything else.
std::string_view identifier_label(const std::string& method) { return method == "phone" ? "手机号" : "邮箱"; }

}  // namespace

// The comparison is exact after trimming: " phone " passes and is returned as "phone", while
// "Phone" fails.
std::string validate_login_method(std::string_view method) {
    const std::string_view trimmed = trim_unicode(method);
    if (trimmed == "phone" || trimmed == "email") return std::string(trimmed);
    throw Error("登录方式必须是 phone 或 email。");
}

std::string normalize_country_code(const std::optional<std::string>& code) {
    std::string_view text = "86";
    if (code) {
        const std::string_view trimmed = trim_unicode(*code);
        if (!trimmed.empty()) text = trimmed;
    }
    while (!text.empty() && text.front() == '+') text.remove_prefix(1);
    return std::string(text);
}

std::optional<std::string> validate_invite_code(const std::optional<std::string>& code) {
    if (!code) return std::nullopt;
    const std::string_view trimmed = trim_unicode(*code);
    if (trimmed.empty()) return std::nullopt;
    // Length counts bytes. Any byte outside ASCII letters, digits, "-" and "_" fails, so non-ASCII
    // text is always refused. The loop runs on after a failure, but valid stays false.
    bool valid = trimmed.size() >= 4 && trimmed.size() <= 32;
    for (const char c : trimmed) {
        valid = valid && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_');
    }
    if (!valid) throw Error("邀请码格式不正确。");
    return std::string(trimmed);
}

VerificationCodeResult send_verification_code_body(OptionsArgs<SendVerificationCodeOptions> args,
                                                   Services& services) {
    const SendVerificationCodeOptions& options = args.options;
    const std::string site = normalize_site_url(options.siteUrl);
    const std::string origin = site_to_api_origin(site);
    const std::string method = validate_login_method(options.loginMethod);
    // The method is validated before the identifier, so a bad method is reported even when the
    // identifier is also missing.
    const std::string identifier = require_non_empty(options.identifier, identifier_label(method));
    const auto client = command_http_client(services);

    ReadReply reply;
    std::string label;
    // For a phone, the number and the normalized country code go only into the query string of
    // /auth/sendsms and the request carries no body. For e-mail, a JSON body with to_email is
    // posted.
    if (method == "phone") {
        label = "Send SMS code";
        const std::string country = normalize_country_code(options.countryCode);
        const url::ParseResult parsed = url::Url::parse(origin + "/auth/sendsms");
        if (!parsed) throw Error("Invalid SMS endpoint URL: " + parsed.error);
        url::Url address = *parsed.url;
        address.append_query_pairs({{"phonenumber", identifier}, {"country_code", country}});
        platform::HttpRequest request;
        request.url = address.serialize();
        add_site_headers(request, site);
        reply = send_or_fail(*client, request, "Send SMS code request failed: ");
    } else {
        label = "Send email code";
        platform::HttpRequest request =
            json_request("POST", origin + "/auth/emailVerifyCode", nlohmann::json{{"to_email", identifier}});
        add_site_headers(request, site);
        reply = send_or_fail(*client, request, "Send email code request failed: ");
    }
    // Each branch sets the label, so the shared reading step gets the name of the request that was
    // actually sent.
    const nlohmann::json root = http_json_response(label, reply);

    VerificationCodeResult result;
    // Defaults apply when the reply lacks the field: a fixed sent-message text and 300 seconds.
    // verifyCode stays absent unless the reply has one of its two spellings.
    result.message = pick_json_string(root, {"message"}).value_or("验证码已发送。");
    result.expiresInSeconds = pick_json_unsigned(root, {"expiresInSeconds", "expires_in_seconds"}).value_or(300);
    result.verifyCode = pick_json_string(root, {"verifyCode", "verify_code"});
    return result;
}

LoginResult login_with_verification_code_body(OptionsArgs<VerificationCodeLoginOptions> args, Services& services) {
    const VerificationCodeLoginOptions& options = args.options;
    const std::string site = normalize_site_url(options.siteUrl);
    const std::string origin = site_to_api_origin(site);
    const std::string method = validate_login_method(options.loginMethod);
    const std::string identifier = require_non_empty(options.identifier, identifier_label(method));
    const std::string code = require_non_empty(options.verifyCode, "验证码");
    const std::optional<std::string> invite = validate_invite_code(options.inviteCode);
    const auto client = command_http_client(services);

    // The invite key is added only when validate_invite_code returned a code. An absent or blank
    // invite leaves it out, and a malformed one has already thrown before the client was built.
    nlohmann::json body = {{"register_source", kRegisterSource}, {"verify_code", code}};
    if (invite) body["invite_code"] = *invite;
    std::string path;
    if (method == "phone") {
        // The country code is normalized only for phone sign-in, so a missing code is sent as
        // "86".
        body["country_code"] = normalize_country_code(options.countryCode);
        body["phonenumber"] = identifier;
        path = "/auth/smsSignIn";
    } else {
        body["email"] = identifier;
        path = "/auth/emailSignIn";
    }
    platform::HttpRequest request = json_request("POST", origin + path, body);
    add_site_headers(request, site);
    const ReadReply reply = send_or_fail(*client, request, "Verification code login request failed: ");
    const nlohmann::json signed_in = http_json_response("Verification code login", reply);

    // The session token is accepted under three key spellings. Without it the login fails before
    // any API key is requested.
    const std::optional<std::string> token = pick_json_string(signed_in, {"token", "accessToken", "access_token"});
    if (!token) throw Error("Login response did not contain a session token.");
    // The API key is issued with the session token, stamped with the service clock's current Unix
    // seconds.
    IssuedApiKey issued = issue_api_key(*client, origin, *token, unix_seconds_string(*services.clock));

    LoginResult account;
    account.apiKey = std::move(issued.apiKey);
    account.authToken = *token;
    // userId and keyId prefer the key-issuing reply and fall back to the sign-in reply. The
    // username comes only from the sign-in reply.
    account.userId = issued.userId ? issued.userId : pick_json_string(signed_in, {"userId", "user_id"});
    account.username = pick_json_string(signed_in, {"username"});
    account.keyId = issued.keyId ? issued.keyId : pick_json_string(signed_in, {"keyId", "key_id"});
    account.billingMode = std::move(issued.billingMode);
    return account;
}

}  // namespace velto::account
