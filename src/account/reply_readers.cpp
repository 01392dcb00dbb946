/*
 * Reads loosely shaped JSON replies from the service. Each picker looks up candidate keys in order
 * on an object and returns the first match it accepts, as text, double, signed or unsigned
 * integer. Texts holding numbers go through local parsers that take a leading plus and trimmed
 * white space. The remaining helpers trim and require texts, choose a bearer token, default the
 * billing mode and pull a readable message out of an error body.
 */
#include "account/reply_readers.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "base/error.hpp"
#include "base/url.hpp"

namespace velto::account {
namespace {

// Any type counts as present here, so a null or array member under the first key stops the search,
// and the caller then rejects it.
const nlohmann::json* first_present(const nlohmann::json& value, CandidateKeys keys) {
    if (!value.is_object()) return nullptr;
    for (std::string_view key : keys) {
        const auto found = value.find(std::string(key));
        if (found != value.end()) return &*found;
    }
    return nullptr;
}

// Decimal floating-point syntax: optional sign, digits with an optional fraction and exponent, or
// inf, infinity and nan in any letter case. from_chars does the work but takes no "+" and accepts
// forms such as "nan(1)" that are not part of it.
std::optional<double> parse_decimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A second sign, as in "+-1", and the parentheses of "nan(...)" are refused before from_chars
    // sees the text.
    if (text.empty() || text.front() == '+' || text.front() == '-' ||
        text.find_first_of("()") != std::string_view::npos) {
        return std::nullopt;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed, so "1.5x" gives nullopt.
    if (end != text.data() + text.size()) return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // Too large becomes infinity, too small zero, as a correctly rounding reader gives.
        const std::size_t e = text.find_first_of("eE");
        // Only a negative exponent marks underflow: "1e-400" becomes 0 and "1e400" infinity. The
        // sign is applied afterwards, so "-1e400" is negative infinity.
        const bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (error != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<std::int64_t> parse_signed_digits(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t magnitude = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // The check runs before multiplying, so "18446744073709551616" gives nullopt instead of
        // wrapping.
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    constexpr std::uint64_t kMaxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (magnitude > kMaxPositive + 1) return std::nullopt;
        // The magnitude one past int64's maximum is valid only when negated, so
        // "-9223372036854775808" maps straight to the minimum instead of negating an out-of-range
        // value.
        return magnitude == kMaxPositive + 1 ? std::numeric_limits<std::int64_t>::min()
                                             : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > kMaxPositive) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

}  // namespace

std::string_view trim_unicode(std::string_view text) { return url::trim_unicode_whitespace(text); }

std::optional<std::string> pick_json_string(const nlohmann::json& value, CandidateKeys keys) {
    if (!value.is_object()) return std::nullopt;
    for (std::string_view key : keys) {
        const auto found = value.find(std::string(key));
        if (found == value.end() || !found->is_string()) continue;
        const std::string_view trimmed = trim_unicode(found->get_ref<const std::string&>());
        // A blank string under an earlier key ends the search with nullopt; later keys are not
        // consulted.
        if (trimmed.empty()) return std::nullopt;
        return std::string(trimmed);
    }
    return std::nullopt;
}

// A "data" member that is not an object, such as an array, leaves the whole value to be read.
const nlohmann::json& unwrap_data_member(const nlohmann::json& value) {
    if (value.is_object()) {
        const auto data = value.find("data");
        if (data != value.end() && data->is_object()) return *data;
    }
    return value;
}

std::optional<double> pick_json_number(const nlohmann::json& value, CandidateKeys keys) {
    const nlohmann::json* member = first_present(value, keys);
    if (member == nullptr) return std::nullopt;
    if (member->is_number()) return member->get<double>();
    if (member->is_string()) return parse_decimal(trim_unicode(member->get_ref<const std::string&>()));
    return std::nullopt;
}

std::optional<std::int64_t> pick_json_integer(const nlohmann::json& value, CandidateKeys keys) {
    const nlohmann::json* member = first_present(value, keys);
    if (member == nullptr) return std::nullopt;
    if (member->is_number_unsigned()) {
        const auto number = member->get<std::uint64_t>();
        // An unsigned JSON number above the int64 maximum is refused rather than wrapped.
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (member->is_number_integer()) return member->get<std::int64_t>();
    if (member->is_string()) return parse_signed_digits(trim_unicode(member->get_ref<const std::string&>()));
    return std::nullopt;  // a number with a fraction or exponent, and every other type
}

std::optional<std::uint64_t> pick_json_unsigned(const nlohmann::json& value, CandidateKeys keys) {
    if (!value.is_object()) return std::nullopt;
    for (std::string_view key : keys) {
        const auto found = value.find(std::string(key));
        if (found == value.end()) continue;
        if (found->is_number_unsigned()) return found->get<std::uint64_t>();
        // Negative integers, fractions and texts are skipped and the next key is tried, unlike the
        // other pickers.
        if (found->is_number_integer() && found->get<std::int64_t>() >= 0) {
            return static_cast<std::uint64_t>(found->get<std::int64_t>());
        }
    }
    return std::nullopt;
}

std::optional<std::string> non_empty_trimmed(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string_view trimmed = trim_unicode(*text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::string require_non_empty(std::string_view text, std::string_view label) {
    const std::string_view trimmed = trim_unicode(text);
    if (trimmed.empty()) throw Error(std::string(label) + "不能为空。");
    return std::string(trimmed);
}

std::string require_bearer_token(const std::optional<std::string>& auth_token,
                                 const std::optional<std::string>& api_key) {
    // The session token wins over the API key, and a blank token falls through to the key.
    if (auto token = non_empty_trimmed(auth_token)) return *token;
    if (auto key = non_empty_trimmed(api_key)) return *key;
    throw Error("登录态已失效，请重新登录后再试。");
}

// Only an absent mode gets the default; an empty text is kept as it is.
std::string default_billing_mode(const std::optional<std::string>& mode) { return mode ? *mode : "wallet_payg"; }

std::string error_message_from_body(std::string_view body) {
    // Parsing without exceptions yields a discarded value on bad JSON, which is not an object, so
    // the body then falls through to the trimmed-prefix path.
    const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_object()) {
        const nlohmann::json* taken = nullptr;
        const auto error = parsed.find("error");
        if (error != parsed.end() && error->is_object()) {
            const auto message = error->find("message");
            if (message != error->end() && message->is_string()) taken = &*message;
        }
        if (taken == nullptr) {
            const auto message = parsed.find("message");
            if (message != parsed.end() && message->is_string()) taken = &*message;
        }
        if (taken != nullptr) {
            const std::string_view trimmed = trim_unicode(taken->get_ref<const std::string&>());
            if (!trimmed.empty()) return std::string(trimmed);
        }
    }
    // The 240-character cut applies to the trimmed body, so leading and trailing white space do
    // not use up the budget.
    return utf8_prefix(trim_unicode(body), 240);
}

std::optional<std::uint64_t> parse_plus_digits(std::string_view text, std::uint64_t limit) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // A value reaching limit fails at once: with limit 1000, "+999" gives 999 and "1000" gives
        // nullopt.
        if (value >= limit) return std::nullopt;
    }
    return value;
}

}  // namespace velto::account
