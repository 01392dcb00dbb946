#pragma once
// Tolerant readers of the routing service's replies. The service is not held to one schema: a value
// is looked up under candidate keys (camelCase first, then snake_case and synonyms), texts are
// trimmed of Unicode white space and a blank text counts as absent. Also the small field checks that
// the request commands share.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"

namespace velto::account {

using CandidateKeys = std::initializer_list<std::string_view>;

// Removes Unicode white space (the White_Space property) from both ends of a UTF-8 text.
std::string_view trim_unicode(std::string_view text);

// The first candidate key whose member is a JSON string decides: trimmed, or absent when blank.
std::optional<std::string> pick_json_string(const nlohmann::json& value, CandidateKeys keys);

// The member "data" when it is an object, else the value itself.
const nlohmann::json& unwrap_data_member(const nlohmann::json& value);

// The first candidate key present decides: a number, or a text holding a decimal number.
std::optional<double> pick_json_number(const nlohmann::json& value, CandidateKeys keys);

// The first candidate key present decides: an integer number, or a text of an optional sign and
// digits, within the signed 64-bit range.
std::optional<std::int64_t> pick_json_integer(const nlohmann::json& value, CandidateKeys keys);

// The first candidate key holding a non-negative integer number decides; other members are passed over.
std::optional<std::uint64_t> pick_json_unsigned(const nlohmann::json& value, CandidateKeys keys);

std::optional<std::string> non_empty_trimmed(const std::optional<std::string>& text);

// The trimmed text, or "{label}不能为空。".
std::string require_non_empty(std::string_view text, std::string_view label);

// The trimmed auth token when not blank, else the trimmed API key, else "登录态已失效，请重新登录后再试。".
std::string require_bearer_token(const std::optional<std::string>& auth_token,
                                 const std::optional<std::string>& api_key);

std::string default_billing_mode(const std::optional<std::string>& mode);

// The message of an error reply: "error.message" or else the root "message" when it is a non-blank
// text (trimmed); otherwise the whole body trimmed and cut to 240 characters.
std::string error_message_from_body(std::string_view body);

// A text of decimal digits with an optional leading "+", below `limit`; used for numeric codes.
std::optional<std::uint64_t> parse_plus_digits(std::string_view text, std::uint64_t limit);

}  // namespace velto::account
