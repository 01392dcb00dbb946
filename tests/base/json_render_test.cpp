/*
 * Checks three renderers: float_text's shortest round-trip number layout, unexpected_text's naming
 * of a value with its kind, and append_json_string's escaping.
 */
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "base/json_render.hpp"

namespace velto {
namespace {

struct FloatCase {
    double value;
    const char* text;
};

// Whole numbers keep ".0" and stay positional up to 9999999999999998.0, while 1e16 switches to an
// exponent. Small values stay positional down to 0.00001, and 9.9e-6 takes an exponent. Exponents
// carry no '+' and no padding.
TEST(FloatText, ShortestRoundTripInOurLayout) {
    const FloatCase cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {12.0, "12.0"},
        {1.5, "1.5"},
        {-3.25, "-3.25"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {0.00001, "0.00001"},
        {0.0000099, "9.9e-6"},
        {0.00000015, "1.5e-7"},
        {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e16"},
        {1.5e17, "1.5e17"},
        {123456.789, "123456.789"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
        {-1e-7, "-1e-7"},
        {100.0, "100.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(float_text(c.value), c.text) << c.text;
        // What we write reads back as the same number.
        const std::string text = float_text(c.value);
        // Starting at 1, a value no case holds, makes any text that from_chars cannot read fail
        // the comparison instead of passing.
        double back = 1;
        std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_EQ(back, c.value) << c.text;
    }
}

TEST(UnexpectedText, NamesEachKindOfValue) {
    using nlohmann::json;
    // nlohmann reads an integer past the uint64 range as a float, so 2^64 is named as floating
    // point and written in float_text's layout.
    const std::pair<json, const char*> cases[] = {
        {json(nullptr), "null"},
        {json(true), "boolean `true`"},
        {json(false), "boolean `false`"},
        {json::parse("5"), "integer `5`"},
        {json::parse("-3"), "integer `-3`"},
        {json::parse("18446744073709551615"), "integer `18446744073709551615`"},
        {json::parse("18446744073709551616"), "floating point `1.8446744073709552e19`"},
        {json::parse("1.5"), "floating point `1.5`"},
        {json::parse("5.0"), "floating point `5.0`"},
        {json::parse("1e3"), "floating point `1000.0`"},
        {json("abc"), "string \"abc\""},
        {json("a\"b\\c\n\x01"), "string \"a\\\"b\\\\c\\n\\u0001\""},
        {json::array({1}), "sequence"},
        {json::object(), "map"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(unexpected_text(value), text) << value.dump();
}

TEST(JsonString, EscapesOnlyQuoteBackslashAndControls) {
    std::string out;
    append_json_string(out, "中文 \"q\" \\ \n\r\t\b\f\x1f\x7f/");
    EXPECT_EQ(out, "\"中文 \\\"q\\\" \\\\ \\n\\r\\t\\b\\f\\u001f\x7f/\"");
}

}  // namespace
}  // namespace velto
