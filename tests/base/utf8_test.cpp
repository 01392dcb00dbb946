#include <gtest/gtest.h>

#include "base/utf8.hpp"

namespace velto {
namespace {

TEST(Utf8Lossy, OneReplacementPerMaximalIllFormedSubpart) {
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
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(utf8_lossy(bytes), text);
        EXPECT_EQ(is_valid_utf8(bytes), bytes == text);
    }
}

TEST(Utf8Prefix, CountsCodePointsNotBytes) {
    EXPECT_EQ(utf8_prefix("错误x", 2), "错误");
    EXPECT_EQ(utf8_prefix("ab", 5), "ab");
    EXPECT_EQ(utf8_prefix("😀a", 1), "😀");
    EXPECT_EQ(utf8_prefix("abc", 0), "");
}

}  // namespace
}  // namespace velto
