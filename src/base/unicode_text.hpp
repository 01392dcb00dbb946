/*
 * Trims Unicode white space from either end of a UTF-8 view and strips a leading byte-order mark.
 * The results are narrower views of the same text, with no copy. Both trims stop at the first
 * bytes that do not decode, so ill-formed text is kept as it is.
 */
#pragma once
// Small text helpers over UTF-8 for the agents' text edits and the lenient JSON reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.hpp"

namespace velto::unicode {

// The Unicode White_Space property (the same set every mainstream "trim" uses).
inline bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// A byte below 0x80 other than space and 0x09–0x0D. A view that starts or ends with one is
// returned without any decoding.
inline bool is_ascii_non_space(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x80 && b != 0x20 && (b < 0x09 || b > 0x0D);
}

inline std::string_view trim_start(std::string_view s) {
    if (!s.empty() && is_ascii_non_space(s.front())) return s;
    std::size_t i = 0;
    while (i < s.size()) {
        const Utf8Decoded d = decode_utf8(s, i);
        if (d.cp == kInvalidCodePoint || !is_white_space(d.cp)) break;
        i += d.size;
    }
    return s.substr(i);
}

inline std::string_view trim_end(std::string_view s) {
    if (!s.empty() && is_ascii_non_space(s.back())) return s;
    std::size_t end = s.size();
    while (end > 0) {
        // Steps back over at most three continuation bytes to a possible lead byte, and the
        // decoded sequence must end exactly at `end`. For "a\xC2\xA0", the U+00A0 in bytes 1–2 is
        // dropped, leaving "a".
        std::size_t j = end - 1;
        while (j > 0 && end - j < 4 && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) --j;
        const Utf8Decoded d = decode_utf8(s, j);
        if (d.cp == kInvalidCodePoint || j + d.size != end || !is_white_space(d.cp)) break;
        end = j;
    }
    return s.substr(0, end);
}

inline std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

inline std::string_view without_bom(std::string_view s) {
    return s.starts_with("\xEF\xBB\xBF") ? s.substr(3) : s;
}

}  // namespace velto::unicode
