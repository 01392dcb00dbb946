#pragma once
// Small text renderings shared by the record readers and writers: JSON strings, numbers in the one
// float format the page and the error texts use, and the short description of a value that a reader
// did not expect.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velto {

// Appends `text` as a JSON string: quote, backslash and control characters escaped, every other byte
// (UTF-8 included) as it is.
void append_json_string(std::string& out, std::string_view text);

// The shortest decimal text that reads back as `value`: plain notation for magnitudes 0 and
// [1e-5, 1e16) with ".0" on whole numbers, exponent notation otherwise ("1e16", "1.5e-7").
// `value` must be finite.
void append_float(std::string& out, double value);
std::string float_text(double value);

// "null", "boolean `true`", "integer `5`", "floating point `1.5`", "string \"abc\"", "sequence", "map".
std::string unexpected_text(const nlohmann::json& value);
std::string unexpected_signed(std::int64_t value);
std::string unexpected_unsigned(std::uint64_t value);
std::string unexpected_float(double value);
std::string unexpected_string(std::string_view text);

}  // namespace velto
