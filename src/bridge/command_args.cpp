/*
 * Decodes one IPC call's JSON arguments into each command's argument struct. Every decode_*
 * function asks an ArgumentReader for its keys in a fixed order, so the first key that fails is
 * the one reported. The reader's accessors share find and required. Every failure goes through
 * fail, which throws Error with the key and command named. A bytes payload fails on the first key
 * any decoder asks for.
 */
#include "bridge/command_args.hpp"

#include "base/error.hpp"
#include "base/json_render.hpp"
#include "bridge/record_reader.hpp"

namespace velto {

using record_reasons::invalid_type;

// On a bytes payload this throws for any key, before the args are looked at. Args that are not an
// object behave as if every key were absent, so required then reports the key as missing.
const nlohmann::json* ArgumentReader::find(std::string_view key) const {
    if (raw_bytes_)
        fail(key, "command " + std::string(command_) + " expected a value for key " + std::string(key) +
                      " but the IPC call used a bytes payload");
    if (!args_.is_object()) return nullptr;
    const auto it = args_.find(key);
    return it == args_.end() ? nullptr : &*it;
}

// Only absence fails here; a present null is returned, and each accessor decides whether null is
// allowed.
const nlohmann::json& ArgumentReader::required(std::string_view key) const {
    const nlohmann::json* value = find(key);
    if (!value) fail(key, "command " + std::string(command_) + " missing required key " + std::string(key));
    return *value;
}

// For example, key url, command open and reason r give "invalid args `url` for command `open`: r".
void ArgumentReader::fail(std::string_view key, const std::string& reason) const {
    throw Error("invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + reason);
}

// Null is refused like any other non-string: "invalid type: …, expected a string".
std::string ArgumentReader::text(std::string_view key) const {
    const nlohmann::json& value = required(key);
    if (!value.is_string()) fail(key, invalid_type(unexpected_text(value), "a string"));
    return value.get<std::string>();
}

// Both a missing key and a null value give nullopt.
OptText ArgumentReader::optional_text(std::string_view key) const {
    const nlohmann::json* value = find(key);
    if (!value || value->is_null()) return std::nullopt;
    if (!value->is_string()) fail(key, invalid_type(unexpected_text(*value), "a string"));
    return value->get<std::string>();
}

// nlohmann's parser stores non-negative integers as unsigned, so the first branch takes them. The
// signed branch accepts values held as signed but non-negative, and refuses -5 with "invalid
// value: …, expected u64".
std::optional<std::uint64_t> ArgumentReader::optional_u64(std::string_view key) const {
    const nlohmann::json* value = find(key);
    if (!value || value->is_null()) return std::nullopt;
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    if (value->is_number_integer()) {
        const auto signed_value = value->get<std::int64_t>();
        if (signed_value >= 0) return static_cast<std::uint64_t>(signed_value);
        fail(key, "invalid value: " + unexpected_signed(signed_value) + ", expected u64");
    }
    // Reached by floats such as 1.5, strings, booleans, arrays and objects.
    fail(key, invalid_type(unexpected_text(*value), "u64"));
}

nlohmann::json ArgumentReader::any(std::string_view key) const { return required(key); }

// Reads no key, so it succeeds even on a bytes payload or on args with extra keys.
NoArgs decode_no_args(const ArgumentReader&) { return {}; }
AgentIdArgs decode_agent_id(const ArgumentReader& in) { return {in.text("agentId")}; }
RestoreAgentConfigArgs decode_restore_agent_config(const ArgumentReader& in) {
    return {in.text("agentId"), in.optional_text("target")};
}
LoginWithRouterArgs decode_login_with_router(const ArgumentReader& in) {
    // Braced initialisation evaluates left to right: the keys are decoded in the table's order.
    return {in.text("siteUrl"), in.optional_u64("timeoutMs"), in.optional_text("authProvider"),
            in.optional_text("inviteCode")};
}
UrlArgs decode_url(const ArgumentReader& in) { return {in.text("url")}; }
// The payload may be any JSON value including null; only its absence fails.
TelemetryArgs decode_telemetry(const ArgumentReader& in) { return {in.text("siteUrl"), in.any("payload")}; }
SiteUrlArgs decode_site_url(const ArgumentReader& in) { return {in.text("siteUrl")}; }
SaveLoginSessionArgs decode_save_login_session(const ArgumentReader& in) {
    // A failure inside the record reader is framed under this key. For example, an account without
    // apiKey gives "invalid args `account` for command `…`: missing field `apiKey`".
    return {in.text("siteUrl"), in.record("account", &deserialize_login_result)};
}
// Each of the options decoders reads the single key "options" through its field table.
OptionsArgs<InstallOptions> decode_install_options(const ArgumentReader& in) {
    return {in.record("options", &deserialize_install_options)};
}
OptionsArgs<SendVerificationCodeOptions> decode_send_verification_code_options(const ArgumentReader& in) {
    return {in.record("options", &deserialize_send_verification_code_options)};
}
OptionsArgs<VerificationCodeLoginOptions> decode_verification_code_login_options(const ArgumentReader& in) {
    return {in.record("options", &deserialize_verification_code_login_options)};
}
OptionsArgs<AuthenticatedRouterOptions> decode_authenticated_router_options(const ArgumentReader& in) {
    return {in.record("options", &deserialize_authenticated_router_options)};
}
OptionsArgs<OpenSitePageOptions> decode_open_site_page_options(const ArgumentReader& in) {
    return {in.record("options", &deserialize_open_site_page_options)};
}
OptionsArgs<SmokeOptions> decode_smoke_options(const ArgumentReader& in) {
    return {in.record("options", &deserialize_smoke_options)};
}

}  // namespace velto
