/*
 * Tests the UTF-8 helpers: lossy conversion that replaces ill-formed bytes, validity checking,
 * decoding one code point at an offset, encoding code points, and taking a prefix counted in code
 * points. Each test runs a table of inputs through the function and compares the results exactly.
 * The lossy test also requires that a string is valid exactly when lossy conversion leaves it
 * unchanged.
 */
#include <gtest/gtest.h>

#include "base/utf8.hpp"

namespace velto {
namespace {

TEST(Utf8Lossy, OneReplacementPerMaximalIllFormedSubpart) {
    // r holds the encoded replacement character, and expected outputs are built by joining copies
    // of it, so the number of r in a case is the number of replacements its input must yield.
    const std::string r = "\xEF\xBF\xBD";
    const std::pair<std::string, std::string> cases[] = {
        {"plain é中😀", "plain é中😀"},
        {"\xF0\x9F\x98", r},                       // truncated four-byte sequence: one
        {"\xF0\x9F\x98" "A", r + "A"},             // the byte that breaks it is kept
        {"\xC0\xAF", r + r},                       // overlong: each byte
        {"\xED\xA0\x80", r + r + r},               // surrogate: each byte
        {"\xF4\x90\x80\x80", r + r + r + r},       // above U+10FFFF
        {"\xE2\x82\xE2\x82\xAC", r + "\xE2\x82\xAC"},
        {"\x80\xBF", r + r},
        {"\xFF", r},
        {"\xE4\xB8", r},                           // truncated three-byte sequence: one
        {"\xE4\xB8" "A", r + "A"},
        {"\xAD" "a", r + "a"},                      // lone continuation byte
        {"a\xFFz", "a" + r + "z"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(utf8_lossy(bytes), text);
        // Validity is tied to lossy conversion: only a case whose expected text equals its input,
        // here the first one alone, must report valid.
        EXPECT_EQ(is_valid_utf8(bytes), bytes == text);
    }
}

TEST(Utf8Decode, TakesTheSequenceOrItsMaximalIllFormedSubpart) {
    struct Case {
        std::string bytes;
        char32_t cp;
        std::size_t size;
    };
    const Case cases[] = {
        {"A", U'A', 1},
        {"\xC3\xA9", U'\u00E9', 2},
        {"\xE4\xB8\xAD", U'\u4E2D', 3},
        {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
        {"\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4},
        {"\xE4\xB8" "A", kInvalidCodePoint, 2},
        {"\xF0\x9F\x98", kInvalidCodePoint, 3},
        {"\xE0\x80\x80", kInvalidCodePoint, 1},  // overlong: the second byte is out of range
        {"\xED\xA0\x80", kInvalidCodePoint, 1},  // surrogate
        {"\xC1\xBF", kInvalidCodePoint, 1},
    };
    for (const Case& c : cases) {
        // Decoding starts at offset 0; size is how many bytes the caller steps over, which for
        // ill-formed input is the length of the rejected subpart rather than of the whole intended
        // sequence.
        const Utf8Decoded d = decode_utf8(c.bytes, 0);
        EXPECT_EQ(d.cp, c.cp) << c.bytes;
        EXPECT_EQ(d.size, c.size) << c.bytes;
    }
    std::string out;
    // Encoding the four code points one after another must give their 1-, 2-, 3- and 4-byte
    // sequences joined in order.
    for (const char32_t cp : {U'A', U'\u00E9', U'\u4E2D', U'\U0001F600'}) append_utf8(out, cp);
    EXPECT_EQ(out, "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
}

TEST(Utf8Prefix, CountsCodePointsNotBytes) {
    EXPECT_EQ(utf8_prefix("错误x", 2), "错误");
    EXPECT_EQ(utf8_prefix("ab", 5), "ab");
    // A count of one keeps the whole multi-byte sequence and never splits it.
    EXPECT_EQ(utf8_prefix("😀a", 1), "😀");
    EXPECT_EQ(utf8_prefix("abc", 0), "");
    const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97";  // three characters, nine bytes
    EXPECT_EQ(utf8_prefix(chinese, 2), "\xE4\xB8\xAD\xE6\x96\x87");
    EXPECT_EQ(utf8_prefix(chinese, 9), chinese);
    EXPECT_EQ(utf8_prefix("\xE4\xB8" "AB", 2), "\xE4\xB8" "A");  // a cut sequence counts as one
}

}  // namespace
}  // namespace velto
