/*
 * Writes JSON text for strings and doubles, and names an unexpected JSON value in the short form
 * used in error messages, such as "integer `5`", "string \"x\"" or "map". append_json_string
 * escapes only what JSON requires, and append_float lays out the shortest round-trip digits of a
 * double. Finite doubles always come out with a '.' or an 'e', so they read back as floats, never
 * as integers; float_text and unexpected_float build on append_float.
 */
#include "base/json_render.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace velto {

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t plain_from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Bytes from 0x80 up, UTF-8 included, pass through unchanged; runs of plain bytes are
        // appended in one piece.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text, plain_from, i - plain_from);
        plain_from = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0xF]);
        }
    }
    out.append(text, plain_from, std::string_view::npos);
    out.push_back('"');
}

void append_float(std::string& out, double value) {
    if (value == 0) {
        // Zero is handled apart so that -0.0 keeps its sign in the text.
        out += std::signbit(value) ? "-0.0" : "0.0";
        return;
    }
    // The shortest round-trip digits come from to_chars in scientific form ("d.ddde-7"); the layout
    // is ours.
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(result.ptr - buf));
    std::size_t pos = 0;
    if (sci[pos] == '-') {
        out.push_back('-');
        ++pos;
    }
    const std::size_t e_at = sci.find('e');
    std::string digits;
    for (std::size_t i = pos; i < e_at; ++i)
        if (sci[i] != '.') digits.push_back(sci[i]);
    int exponent = 0;
    const char* exp_begin = sci.data() + e_at + 1;
    // from_chars for integers does not accept a leading '+', so it is stepped over.
    if (*exp_begin == '+') ++exp_begin;
    std::from_chars(exp_begin, sci.data() + sci.size(), exponent);
    const int n = static_cast<int>(digits.size());

    // Exponents from -5 to 15 are written as plain decimals. Examples: 1234.5 has digits "12345"
    // and exponent 3, giving "1234.5"; 100 gives "100.0"; 0.00012 gives "0.00012".
    if (exponent >= -5 && exponent < 16) {
        if (exponent < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else if (n - 1 <= exponent) {
            out += digits;
            out.append(static_cast<std::size_t>(exponent - (n - 1)), '0');
            out += ".0";
        } else {
            out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
            out.push_back('.');
            out.append(digits, static_cast<std::size_t>(exponent + 1), std::string::npos);
        }
        return;
    }
    // Other exponents keep scientific form, such as "1e16" or "1.5e-7", without a '+' sign.
    out.push_back(digits[0]);
    if (n > 1) {
        out.push_back('.');
        out.append(digits, 1, std::string::npos);
    }
    out.push_back('e');
    out += std::to_string(exponent);
}

std::string float_text(double value) {
    std::string out;
    append_float(out, value);
    return out;
}

std::string unexpected_signed(std::int64_t value) { return "integer `" + std::to_string(value) + "`"; }
std::string unexpected_unsigned(std::uint64_t value) { return "integer `" + std::to_string(value) + "`"; }

std::string unexpected_float(double value) {
    std::string out = "floating point `";
    // NaN and the infinities are named here, because append_float's layout needs digits and an 'e'
    // from to_chars.
    if (std::isnan(value)) {
        out += "NaN";
    } else if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
    } else {
        append_float(out, value);
    }
    out.push_back('`');
    return out;
}

std::string unexpected_string(std::string_view text) {
    std::string out = "string ";
    append_json_string(out, text);
    return out;
}

std::string unexpected_text(const nlohmann::json& value) {
    using T = nlohmann::json::value_t;
    switch (value.type()) {
        case T::null: return "null";
        case T::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case T::number_integer: return unexpected_signed(value.get<std::int64_t>());
        case T::number_unsigned: return unexpected_unsigned(value.get<std::uint64_t>());
        case T::number_float: return unexpected_float(value.get<double>());
        case T::string: return unexpected_string(value.get_ref<const std::string&>());
        case T::array: return "sequence";
        case T::object: return "map";
        case T::binary: return "byte array";
        case T::discarded: return "discarded value";
    }
    // Reached only for a type value outside the cases listed above.
    return "unknown value";
}

}  // namespace velto
