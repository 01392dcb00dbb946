/*
 * Describes each record by a RecordTable, a name plus a span of TextField entries. Each entry
 * pairs a key with a member pointer and a Presence. read_record walks a parsed nlohmann value
 * against a table: detail::store_field checks and stores each value given, and
 * detail::settle_missing_field decides each field that is not given. The deserialize_* functions
 * bind each table to that reader for ArgumentReader::record. The text reader in login_records.cpp
 * uses the same tables and settle rule.
 */
#pragma once
// One reading rule for every record made of texts: the object form (keys matched exactly, unknown keys
// skipped, the first missing required field in declaration order named) and the array form (fields
// by position). Each record is described by a field table; the readers below are that rule applied
// to the tables. Failures throw velto::Error with the reason alone; the bridge frames it.
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/json_render.hpp"
#include "bridge/records.hpp"

namespace velto {

// In the array form, a missing position is settled like a missing key, except for
// OptionalPositioned, which fails there.
enum class Presence {
    Required,           // must be a string
    Defaulted,          // may be missing (then the default); null is refused
    Optional,           // missing or null: absent; trailing array positions may be left off
    OptionalPositioned  // missing or null: absent; but the array form must still reach its position
};

// Required and Defaulted entries set `text` and leave `opt` null; the two optional presences set
// only `opt`. default_value is read only for Defaulted fields. The entry order is also the
// array-form position.
template <class R>
struct TextField {
    std::string_view name;
    Presence presence;
    std::string R::*text = nullptr;  // Required and Defaulted fields
    OptText R::*opt = nullptr;       // Optional fields
    std::string_view default_value = {};
};

// `fields` views a static table, so the table must outlive it; every table below is a
// namespace-scope constant.
template <class R>
struct RecordTable {
    std::string_view name;  // "InstallOptions"
    std::span<const TextField<R>> fields;

    // For InstallOptions this gives "struct InstallOptions", and length_text gives "struct
    // InstallOptions with 5 elements".
    std::string type_text() const { return "struct " + std::string(name); }
    std::string length_text() const {
        return type_text() + " with " + std::to_string(fields.size()) + " elements";
    }
};

namespace record_reasons {
inline std::string invalid_type(const std::string& unexpected, std::string_view expected) {
    return "invalid type: " + unexpected + ", expected " + std::string(expected);
}
inline std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }
inline std::string duplicate_field(std::string_view key) {
    return "duplicate field `" + std::string(key) + "`";
}
// For example, invalid_length(2, "struct SmokeOptions with 3 elements") gives "invalid length 2,
// expected struct SmokeOptions with 3 elements".
inline std::string invalid_length(std::size_t length, std::string_view expected) {
    return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}
// Used as the expected text when an array has more elements than the table has fields.
inline constexpr std::string_view kFewerElements = "fewer elements in array";
}  // namespace record_reasons

namespace detail {

// Stores one field's JSON value into the record, or throws the type reason.
template <class R>
void store_field(R& record, const TextField<R>& field, const nlohmann::json& value) {
    // Null is accepted only by the optional presences. For Required and Defaulted fields it fails
    // like any other non-string.
    const bool optional = field.presence == Presence::Optional || field.presence == Presence::OptionalPositioned;
    if (optional && value.is_null()) {
        record.*field.opt = std::nullopt;
        return;
    }
    if (!value.is_string())
        throw Error(record_reasons::invalid_type(unexpected_text(value), "a string"));
    if (optional)
        record.*field.opt = value.get<std::string>();
    else
        record.*field.text = value.get<std::string>();
}

// Settles a field that the input did not give; returns false when that is an error.
template <class R>
bool settle_missing_field(R& record, const TextField<R>& field, bool array_form) {
    // Returns true when a missing field may be settled (Defaulted takes its default, optional
    // fields become absent) and false when it is an error.
    switch (field.presence) {
        case Presence::Required: return false;
        case Presence::Defaulted: record.*field.text = std::string(field.default_value); return true;
        case Presence::Optional: record.*field.opt = std::nullopt; return true;
        case Presence::OptionalPositioned: record.*field.opt = std::nullopt; return !array_form;
    }
    // Reached only by a value outside the four enumerators, which is treated as an error.
    return false;
}

}  // namespace detail

// Fields start value-initialised, so each one ends up either stored from the input or settled.
template <class R>
R read_record(const nlohmann::json& value, const RecordTable<R>& table) {
    R record{};
    const auto& fields = table.fields;
    if (value.is_object()) {
        // One flag per field, so every table must stay within 16 fields.
        std::array<bool, 16> met{};
        // nlohmann's object keeps its keys in ascending byte order, the order the rule visits them.
        for (const auto& [key, member] : value.items()) {
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (fields[i].name != key) continue;
                // Field names within a table are distinct, so a field is flagged at most once per
                // key.
                if (met[i]) throw Error(record_reasons::duplicate_field(key));
                detail::store_field(record, fields[i], member);
                met[i] = true;
                break;
            }
        }
        // Checked in declaration order, so the first missing required field is the one named.
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (!met[i] && !detail::settle_missing_field(record, fields[i], false))
                throw Error(record_reasons::missing_field(fields[i].name));
        }
        return record;
    }
    if (value.is_array()) {
        // Positions beyond the array's end are settled as missing. A Defaulted or Optional field
        // may therefore end a short array, but a Required or OptionalPositioned one fails there.
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i < value.size()) {
                detail::store_field(record, fields[i], value[i]);
            } else if (!detail::settle_missing_field(record, fields[i], true)) {
                throw Error(record_reasons::invalid_length(i, table.length_text()));
            }
        }
        // For example, six elements for the five InstallOptions fields give "invalid length 6,
        // expected fewer elements in array".
        if (value.size() > fields.size())
            throw Error(record_reasons::invalid_length(value.size(), record_reasons::kFewerElements));
        return record;
    }
    // Strings, numbers, booleans and null all end here, with "expected struct {name}".
    throw Error(record_reasons::invalid_type(unexpected_text(value), table.type_text()));
}

// ---- The field tables ----

inline constexpr TextField<InstallOptions> kInstallOptionsFields[] = {
    {"agentId", Presence::Defaulted, &InstallOptions::agentId, nullptr, default_agent_id()},
    {"target", Presence::Required, &InstallOptions::target},
    {"siteUrl", Presence::Required, &InstallOptions::siteUrl},
    {"apiKey", Presence::Required, &InstallOptions::apiKey},
    {"model", Presence::Required, &InstallOptions::model},
};
// agentId is Defaulted and comes first. It may be left out of an object, but in the array form
// position 0 is always read as agentId.
inline constexpr RecordTable<InstallOptions> kInstallOptionsTable{"InstallOptions", kInstallOptionsFields};

// authToken and apiKey are plain Optional, so an array form may stop right after siteUrl.
inline constexpr TextField<AuthenticatedRouterOptions> kAuthenticatedRouterOptionsFields[] = {
    {"siteUrl", Presence::Required, &AuthenticatedRouterOptions::siteUrl},
    {"authToken", Presence::Optional, nullptr, &AuthenticatedRouterOptions::authToken},
    {"apiKey", Presence::Optional, nullptr, &AuthenticatedRouterOptions::apiKey},
};
inline constexpr RecordTable<AuthenticatedRouterOptions> kAuthenticatedRouterOptionsTable{
    "AuthenticatedRouterOptions", kAuthenticatedRouterOptionsFields};

inline constexpr TextField<SmokeOptions> kSmokeOptionsFields[] = {
    {"apiBaseUrl", Presence::Required, &SmokeOptions::apiBaseUrl},
    {"apiKey", Presence::Required, &SmokeOptions::apiKey},
    {"model", Presence::Required, &SmokeOptions::model},
};
// All three fields are required: the object form needs every key and the array form exactly three
// elements.
inline constexpr RecordTable<SmokeOptions> kSmokeOptionsTable{"SmokeOptions", kSmokeOptionsFields};

inline constexpr TextField<OpenSitePageOptions> kOpenSitePageOptionsFields[] = {
    {"siteUrl", Presence::Required, &OpenSitePageOptions::siteUrl},
    {"path", Presence::Required, &OpenSitePageOptions::path},
    {"authToken", Presence::Optional, nullptr, &OpenSitePageOptions::authToken},
    {"userId", Presence::Optional, nullptr, &OpenSitePageOptions::userId},
    {"username", Presence::Optional, nullptr, &OpenSitePageOptions::username},
};
// The three trailing Optional fields let an array of two to five elements succeed.
inline constexpr RecordTable<OpenSitePageOptions> kOpenSitePageOptionsTable{"OpenSitePageOptions",
                                                                            kOpenSitePageOptionsFields};

inline constexpr TextField<SendVerificationCodeOptions> kSendVerificationCodeOptionsFields[] = {
    {"siteUrl", Presence::Required, &SendVerificationCodeOptions::siteUrl},
    {"loginMethod", Presence::Required, &SendVerificationCodeOptions::loginMethod},
    {"identifier", Presence::Required, &SendVerificationCodeOptions::identifier},
    {"countryCode", Presence::Optional, nullptr, &SendVerificationCodeOptions::countryCode},
};
inline constexpr RecordTable<SendVerificationCodeOptions> kSendVerificationCodeOptionsTable{
    "SendVerificationCodeOptions", kSendVerificationCodeOptionsFields};

// verifyCode comes after the Optional countryCode. An array form must therefore fill position 3,
// possibly with null, as in ["s","m","i",null,"v"], before verifyCode can be reached.
inline constexpr TextField<VerificationCodeLoginOptions> kVerificationCodeLoginOptionsFields[] = {
    {"siteUrl", Presence::Required, &VerificationCodeLoginOptions::siteUrl},
    {"loginMethod", Presence::Required, &VerificationCodeLoginOptions::loginMethod},
    {"identifier", Presence::Required, &VerificationCodeLoginOptions::identifier},
    {"countryCode", Presence::Optional, nullptr, &VerificationCodeLoginOptions::countryCode},
    {"verifyCode", Presence::Required, &VerificationCodeLoginOptions::verifyCode},
    {"inviteCode", Presence::Optional, nullptr, &VerificationCodeLoginOptions::inviteCode},
};
inline constexpr RecordTable<VerificationCodeLoginOptions> kVerificationCodeLoginOptionsTable{
    "VerificationCodeLoginOptions", kVerificationCodeLoginOptionsFields};

// Every position of the array form must be there, nulls allowed.
inline constexpr TextField<LoginResult> kLoginResultFields[] = {
    {"apiKey", Presence::Required, &LoginResult::apiKey},
    {"authToken", Presence::OptionalPositioned, nullptr, &LoginResult::authToken},
    {"userId", Presence::OptionalPositioned, nullptr, &LoginResult::userId},
    {"username", Presence::OptionalPositioned, nullptr, &LoginResult::username},
    {"keyId", Presence::OptionalPositioned, nullptr, &LoginResult::keyId},
    {"billingMode", Presence::OptionalPositioned, nullptr, &LoginResult::billingMode},
};
// With five OptionalPositioned fields, the array form needs all six elements, while the object
// form needs only apiKey.
inline constexpr RecordTable<LoginResult> kLoginResultTable{"LoginResult", kLoginResultFields};

// ---- The readers by name ----

inline InstallOptions deserialize_install_options(const nlohmann::json& v) {
    // Each deserialize_* function only binds its table to read_record, which throws Error with the
    // reason alone.
    return read_record(v, kInstallOptionsTable);
}
inline AuthenticatedRouterOptions deserialize_authenticated_router_options(const nlohmann::json& v) {
    return read_record(v, kAuthenticatedRouterOptionsTable);
}
inline SmokeOptions deserialize_smoke_options(const nlohmann::json& v) { return read_record(v, kSmokeOptionsTable); }
inline OpenSitePageOptions deserialize_open_site_page_options(const nlohmann::json& v) {
    return read_record(v, kOpenSitePageOptionsTable);
}
inline SendVerificationCodeOptions deserialize_send_verification_code_options(const nlohmann::json& v) {
    return read_record(v, kSendVerificationCodeOptionsTable);
}
inline VerificationCodeLoginOptions deserialize_verification_code_login_options(const nlohmann::json& v) {
    return read_record(v, kVerificationCodeLoginOptionsTable);
}
inline LoginResult deserialize_login_result(const nlohmann::json& v) { return read_record(v, kLoginResultTable); }

}  // namespace velto
