#pragma once
// Small UTF-8 helpers for the agents' text edits and the lenient JSON reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velto::unicode {

inline constexpr char32_t kInvalid = 0xFFFFFFFF;

struct Decoded {
    char32_t cp;       // kInvalid for a byte that does not start a well-formed sequence
    std::size_t size;  // bytes taken (1 for an invalid byte)
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
inline Decoded decode(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1};
    std::size_t n;
    char32_t cp;
    char32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF) { n = 2; cp = b0 & 0x1F; min = 0x80; }
    else if (b0 >= 0xE0 && b0 <= 0xEF) { n = 3; cp = b0 & 0x0F; min = 0x800; }
    else if (b0 >= 0xF0 && b0 <= 0xF4) { n = 4; cp = b0 & 0x07; min = 0x10000; }
    else return {kInvalid, 1};
    if (i + n > s.size()) return {kInvalid, 1};
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return {kInvalid, 1};
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {kInvalid, 1};
    return {cp, n};
}

inline void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The Unicode White_Space property (the same set every mainstream "trim" uses).
inline bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

inline bool is_ascii_non_space(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x80 && b != 0x20 && (b < 0x09 || b > 0x0D);
}

inline std::string_view trim_start(std::string_view s) {
    if (!s.empty() && is_ascii_non_space(s.front())) return s;
    std::size_t i = 0;
    while (i < s.size()) {
        const Decoded d = decode(s, i);
        if (d.cp == kInvalid || !is_white_space(d.cp)) break;
        i += d.size;
    }
    return s.substr(i);
}

inline std::string_view trim_end(std::string_view s) {
    if (!s.empty() && is_ascii_non_space(s.back())) return s;
    std::size_t end = s.size();
    while (end > 0) {
        std::size_t j = end - 1;
        while (j > 0 && end - j < 4 && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) --j;
        const Decoded d = decode(s, j);
        if (d.cp == kInvalid || j + d.size != end || !is_white_space(d.cp)) break;
        end = j;
    }
    return s.substr(0, end);
}

inline std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

inline std::string_view without_bom(std::string_view s) {
    return s.starts_with("\xEF\xBB\xBF") ? s.substr(3) : s;
}

}  // namespace velto::unicode
