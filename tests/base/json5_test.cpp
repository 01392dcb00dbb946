/*
 * Checks the JSON5 reader against the strict nlohmann::json reader and against a table of JSON5
 * forms, requiring the same value and the same number kind in every case. Further tests cover four
 * more things: parse_document's report of the first number whose stored value differs from its
 * text, the wording and 1-based place of each ParseError, that no error quotes the input, and the
 * depth limit. All value checks go through same(), because json's own equality ignores the integer
 * kind and treats -0.0 as 0.0.
 */
#include "base/json5.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace velto::json5 {
namespace {

using nlohmann::json;

// Same value and the same number kinds (signed, unsigned, float) all the way down.
::testing::AssertionResult same(const json& a, const json& b) {
    // The type check comes first because json equality treats 1 signed, 1 unsigned and 1.0 as
    // equal; value_t tells them apart, so the JSON5 reader must choose the same kind the strict
    // reader does.
    if (a.type() != b.type()) return ::testing::AssertionFailure() << a.dump() << " vs " << b.dump() << " (kind)";
    if (a.is_object()) {
        if (a.size() != b.size()) return ::testing::AssertionFailure() << a.dump() << " vs " << b.dump();
        for (auto it = a.begin(); it != a.end(); ++it) {
            // Keys are looked up in b, so member order does not matter; the first differing member
            // ends the walk and its failure message is passed up unchanged.
            if (!b.contains(it.key())) return ::testing::AssertionFailure() << "missing " << it.key();
            if (auto r = same(it.value(), b.at(it.key())); !r) return r;
        }
        return ::testing::AssertionSuccess();
    }
    if (a.is_array()) {
        if (a.size() != b.size()) return ::testing::AssertionFailure() << a.dump() << " vs " << b.dump();
        // Elements are compared by position, recursing so that kinds are checked at every depth.
        for (std::size_t i = 0; i < a.size(); ++i)
            if (auto r = same(a[i], b[i]); !r) return r;
        return ::testing::AssertionSuccess();
    }
    // NaN never equals itself, so two NaNs count as the same; b is a float too, since the types
    // already matched.
    if (a.is_number_float() && std::isnan(a.get<double>()) && std::isnan(b.get<double>()))
        return ::testing::AssertionSuccess();
    // -0.0 compares equal to 0.0, so the sign bit is checked separately; this is what keeps "-0.0"
    // apart from "0.0".
    if (a.is_number_float() && std::signbit(a.get<double>()) != std::signbit(b.get<double>()))
        return ::testing::AssertionFailure() << "sign of " << a.dump();
    if (a != b) return ::testing::AssertionFailure() << a.dump() << " vs " << b.dump();
    return ::testing::AssertionSuccess();
}

// Every text here is plain JSON, so both readers must agree exactly. The integer limits probe
// where the kinds change: 9223372036854775808 is just past int64 and 18446744073709551616 just
// past uint64. The object with "a" twice checks that both readers keep the same duplicate.
TEST(Json5, PlainJsonReadsAsTheStrictReader) {
    const std::vector<std::string> corpus = {
        "{}", "[]", "0", "-0", "1", "-1", "0.0", "-0.0", "1.5e-7", "1E+2", "123456789012345678",
        "9223372036854775807", "9223372036854775808", "18446744073709551615", "18446744073709551616",
        "-9223372036854775808", "-9223372036854775809", "true", "false", "null", "\"\"",
        "\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\"", "\"\u4e2d\u6587\"",
        "{\"b\": 1, \"a\": [1, 2.5, {\"c\": null}], \"a\": \"last\"}",
        " \t\r\n{\r\n  \"env\": {\"ANTHROPIC_BASE_URL\": \"https://x.example\", \"N\": 3}\r\n}\r\n",
    };
    for (const std::string& text : corpus) EXPECT_TRUE(same(parse(text), json::parse(text))) << text;
}

TEST(Json5, GrammarTable) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string text;
        json want;
    };
    const std::vector<Case> cases = {
        // comments, trailing commas, one value
        {"// line comment\n{a:1} // after", {{"a", 1u}}},
        {"/* block\n comment */ [1, /* inner */ 2,]", json::array({1u, 2u})},
        {"{a: 1, b: [2,], c: {},}", {{"a", 1u}, {"b", json::array({2u})}, {"c", json::object()}}},
        {"{a: 1 // to the end of the line\u2028, b: 2}", {{"a", 1u}, {"b", 2u}}},
        // identifier keys: ASCII, reserved words, escapes, Unicode letters and identifier parts
        {"{$_a1: 1, _: 2, \\u0061b: 3, a\\u0062: 4}", {{"$_a1", 1u}, {"_", 2u}, {"ab", 4u}}},
        {"{null: 1, true: 2, Infinity: 3, NaN: 4}", {{"null", 1u}, {"true", 2u}, {"Infinity", 3u}, {"NaN", 4u}}},
        {"{\u00fcml: 1, \u4e2d\u6587: 2, \u01c5: 3, \u02b0: 4, \u216b: 5, \U00010400: 6}",
         {{"\u00fcml", 1u}, {"\u4e2d\u6587", 2u}, {"\u01c5", 3u}, {"\u02b0", 4u}, {"\u216b", 5u}, {"\U00010400", 6u}}},
        {"{a\u0301b: 1, x\u0663: 2, a\u203fb: 3, a\u200cb: 4, a\u200db: 5, a\u0903: 6}",
         {{"a\u0301b", 1u}, {"x\u0663", 2u}, {"a\u203fb", 3u}, {"a\u200cb", 4u}, {"a\u200db", 5u}, {"a\u0903", 6u}}},
        {"{'a b': 1, \"c\": 2}", {{"a b", 1u}, {"c", 2u}}},
        {"{a: 1, a: 2}", {{"a", 2u}}},
        // strings
        {"'single'", "single"},
        {"'it\\'s \"q\"'", "it's \"q\""},
        {"\"a'b\"", "a'b"},
        {"'\\b\\f\\n\\r\\t\\v\\0\\\\\\/\\'\\\"'", std::string("\b\f\n\r\t\v\0\\/'\"", 11)},
        {"'\\a\\c\\%\\\u00e9'", "ac%\u00e9"},
        {"'\\x41\\u00e9\\uD83D\\uDE00\\x7f'", "A\u00e9\U0001F600\x7f"},
        {"'a\\\nb\\\r\nc\\\rd\\\u2028e\\\u2029f'", "abcdef"},
        {"'a\u2028b\u2029c\tq'", "a\u2028b\u2029c\tq"},
        // numbers
        {"0x1F", 31u}, {"0XaB", 171u}, {"-0xff", -255}, {"+0x10", 16u},
        {"-0x8000000000000000", std::numeric_limits<std::int64_t>::min()},
        {"0x10000000000000000", 18446744073709551616.0},
        {".5", 0.5}, {"5.", 5.0}, {"-.5e1", -5.0}, {"+1", 1u}, {"+1.5", 1.5}, {"1e3", 1000.0}, {"5.e-1", 0.5},
        {"-0", json(std::int64_t{0})}, {"-0.0", -0.0},
        {"Infinity", inf}, {"+Infinity", inf}, {"-Infinity", -inf},
        {"1e400", inf}, {"-1e400", -inf}, {"1e-400", 0.0}, {"-0.000e-999", -0.0},
        {"[1,-2,3.5]", json::array({1u, -2, 3.5})},
        // white space: BOM, Zs and the line and paragraph separators
        {"\xEF\xBB\xBF{}", json::object()},
        {"\u00a0\u2028\u2029\u3000\u2003\u1680\u202f\u205f\v\f\uFEFF[]\u3000", json::array()},
        // literals
        {"[true, false, null]", json::array({true, false, nullptr})},
    };
    for (const Case& c : cases) {
        json got;
        // A throwing case is recorded and skipped, so one bad row does not hide the outcome of the
        // rest.
        try {
            got = parse(c.text);
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.text << ": " << e.what();
            continue;
        }
        EXPECT_TRUE(same(got, c.want)) << c.text;
    }
    // NaN is checked outside the table: its sign is not asserted, only that each of the three
    // spellings reads as a float NaN.
    const json nan = parse("[NaN, -NaN, +NaN]");
    for (const json& v : nan) EXPECT_TRUE(v.is_number_float() && std::isnan(v.get<double>()));
}

// inexact_number marks the first number whose stored value is not the one its text denotes:
// overflow to infinity, underflow to zero, a rounded decimal, Infinity or NaN. A number that only
// changes form (1.50, 1E5, 0x10) is not reported. 9007199254740993 stays an exact integer, but
// 9007199254740993.0 becomes a double and rounds, so only the second is flagged. The 1-based place
// points at the number's first character, sign included; in "[1, -1e400]" that is the '-' at
// column 5.
TEST(Json5, NumbersThatNoWrittenTextGivesBackAreFoundWithTheirPlace) {
    struct Case {
        std::string text;
        std::optional<std::pair<std::size_t, std::size_t>> at;  // line and column of the first one
    };
    const std::vector<Case> cases = {
        // Another form, the same value: 1.5, 100000.0, 0, 16 and the integer limits.
        {"[1.50, 1E5, -0, -0.0, 0x10, -0x10, .5, 5., +1, 1e-5]", {}},
        {"[18446744073709551615, -9223372036854775808, 0.1, 123456789.125, 1.7976931348623157e308]", {}},
        {"[-0x8000000000000001]", {{1, 2}}},  // read as a double, which rounds it
        {"[1e400]", {{1, 2}}},
        {"[1, -1e400]", {{1, 5}}},
        {"[1e-400]", {{1, 2}}},
        {"[18446744073709551616]", {}},  // 2^64: a double holds it, and it is written out in full
        {"[18446744073709551617]", {{1, 2}}},
        {"[-9223372036854775809]", {{1, 2}}},
        {"[0.10000000000000000001]", {{1, 2}}},
        {"[9007199254740993]", {}},  // still an integer
        {"[9007199254740993.0]", {{1, 2}}},
        {"[0x10000000000000000]", {{1, 2}}},
        {"{a: 1,\n b: Infinity, c: NaN}", {{2, 5}}},
        {"[1e99999999999999999999]", {{1, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Document doc = parse_document(c.text);
        // Whether a report exists is asserted first, so the position checks below never read an
        // empty optional.
        ASSERT_EQ(doc.inexact_number.has_value(), c.at.has_value());
        if (c.at) {
            EXPECT_EQ(doc.inexact_number->line, c.at->first);
            EXPECT_EQ(doc.inexact_number->column, c.at->second);
        }
    }
}

TEST(Json5, ErrorsNameLineColumnAndReason) {
    struct Case {
        std::string text;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"", "unexpected end of input at line 1, column 1"},
        {"  // only a comment\n", "unexpected end of input at line 2, column 1"},
        {"{a:1", "unexpected end of input at line 1, column 5"},
        {"[1", "unexpected end of input at line 1, column 3"},
        {"{\n  a: 1\n  b: 2\n}", "expected ',' or '}' at line 3, column 3"},
        {"[1 2]", "expected ',' or ']' at line 1, column 4"},
        {"[1,,2]", "unexpected character at line 1, column 4"},
        {"{,}", "expected a key at line 1, column 2"},
        {"{1: 2}", "expected a key at line 1, column 2"},
        {"{a b: 1}", "expected ':' after a key at line 1, column 4"},
        {"{\\u0031: 1}", "invalid identifier at line 1, column 2"},
        {"{a\\u002d: 1}", "invalid identifier at line 1, column 3"},
        {"'abc", "unterminated string at line 1, column 1"},
        {"'a\nb'", "line break inside a string at line 1, column 3"},
        {"\"a\rb\"", "line break inside a string at line 1, column 3"},
        {"'\\1'", "invalid escape sequence at line 1, column 2"},
        {"'\\01'", "invalid escape sequence at line 1, column 2"},
        {"'\\x4'", "invalid escape sequence at line 1, column 2"},
        {"'\\u12'", "invalid escape sequence at line 1, column 2"},
        {"'\\uD800'", "unpaired surrogate in an escape at line 1, column 2"},
        {"'\\uD800\\u0041'", "unpaired surrogate in an escape at line 1, column 2"},
        {"'\\uDC00'", "unpaired surrogate in an escape at line 1, column 2"},
        {"01", "invalid number at line 1, column 1"},
        {"1a", "invalid number at line 1, column 1"},
        {"0x", "invalid number at line 1, column 1"},
        {"0x1g", "invalid number at line 1, column 1"},
        {"1e", "invalid number at line 1, column 1"},
        {".", "invalid number at line 1, column 1"},
        {"-", "invalid number at line 1, column 1"},
        {"+-1", "invalid number at line 1, column 1"},
        {"[Infinityx]", "unexpected character at line 1, column 2"},
        {"tru", "unexpected character at line 1, column 1"},
        {"truex", "unexpected character at line 1, column 1"},
        {"undefined", "unexpected character at line 1, column 1"},
        {"/* open", "unterminated comment at line 1, column 1"},
        {"/ x", "unexpected character at line 1, column 1"},
        {"{} {}", "unexpected text after the value at line 1, column 4"},
        {"[\xff]", "invalid UTF-8 at line 1, column 2"},
        {"'\xc0\xaf'", "invalid UTF-8 at line 1, column 2"},
        {"// \xed\xa0\x80\n1", "invalid UTF-8 at line 1, column 4"},
        {"{\r\n\r\n x}", "expected ':' after a key at line 3, column 3"},
        {"[1\u2028,,]", "unexpected character at line 2, column 2"},
        {"['\u00e9\u4e2d', x]", "unexpected character at line 1, column 8"},
    };
    for (const Case& c : cases) {
        // A case that parses is itself a failure; only ParseError counts as the expected refusal.
        try {
            (void)parse(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const ParseError& e) {
            EXPECT_EQ(e.what(), c.error) << c.text;
        }
    }
}

// The inputs carry token-like text in keys, values and unquoted words. A message may give only the
// reason and the place, so neither "SECRET" nor the "sk-" prefix may appear in it.
TEST(Json5, ErrorsNeverQuoteTheText) {
    for (const std::string text : {"{\"token\": \"sk-SECRET-1\" sk-SECRET-2}", "{token: sk-SECRET-1}",
                                   "['sk-SECRET-1', sk-SECRET-2]", "{sk-SECRET: 1}", "'sk-SECRET-1"}) {
        try {
            (void)parse(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const ParseError& e) {
            EXPECT_EQ(std::string(e.what()).find("SECRET"), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("sk-"), std::string::npos) << e.what();
        }
    }
}

// Exactly kMaxDepth nested containers are accepted and one more is refused; the expected text puts
// the limit at 512 and the refusal at the bracket that would open level 513, in column 513.
TEST(Json5, NestingLimit) {
    const auto nested = [](int depth, char open, char close) {
        return std::string(static_cast<std::size_t>(depth), open) + std::string(static_cast<std::size_t>(depth), close);
    };
    EXPECT_NO_THROW(parse(nested(kMaxDepth, '[', ']')));
    try {
        (void)parse(nested(kMaxDepth + 1, '[', ']'));
        ADD_FAILURE() << "accepted";
    } catch (const ParseError& e) {
        EXPECT_STREQ(e.what(), "nesting deeper than 512 levels at line 1, column 513");
    }
    std::string objects;
    // kMaxDepth + 1 "{a:" openings and as many closing braces: nested objects count toward the
    // same limit as arrays.
    for (int i = 0; i <= kMaxDepth; ++i) objects += "{a:";
    objects += "1" + std::string(kMaxDepth + 1, '}');
    EXPECT_THROW(parse(objects), ParseError);
    // Far beyond the limit is still a clean refusal, not a stack overflow.
    EXPECT_THROW(parse(nested(200000, '[', ']')), ParseError);
}

}  // namespace
}  // namespace velto::json5
