/*
 * Builds registry export files for tests. utf16 turns UTF-8 text into UTF-16 units,
 * write_reg_utf16 stores them behind a byte-order mark with CRLF line ends, write_reg_utf8 stores
 * text unchanged, and hex_utf16 renders units as a comma-separated byte list.
 */
#include "support/reg_file.hpp"

#include <cstdio>
#include <fstream>

namespace velto::test {

std::u16string utf16(std::string_view s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        // The lead byte alone sets the sequence length. For é, bytes C3 A9: n is 2, cp starts at
        // 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9.
        const std::size_t n = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
        char32_t cp = n == 1 ? b0 : n == 2 ? (b0 & 0x1F) : n == 3 ? (b0 & 0x0F) : (b0 & 0x07);
        for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += n;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            // Code points above U+FFFF become a surrogate pair: U+1F600 leaves 0xF600, giving
            // 0xD83D then 0xDE00.
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

void write_reg_utf16(const std::filesystem::path& path, const std::u16string& text) {
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : text) {
        // A "\r" unit is placed before each "\n", so a line end becomes the bytes 0D 00 0A 00.
        if (unit == u'\n') {
            bytes += '\r';
            bytes += '\0';
        }
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    std::ofstream(path, std::ios::binary) << bytes;
}

void write_reg_utf8(const std::filesystem::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string hex_utf16(std::u16string_view text) {
    std::string out;
    char byte[4];
    for (const char16_t unit : text) {
        // Low byte first, as in UTF-16LE: "%" gives "25,00". A comma precedes every byte but the
        // first.
        for (const int part : {unit & 0xFF, unit >> 8}) {
            std::snprintf(byte, sizeof byte, "%02x", part);
            out += (out.empty() ? "" : ",") + std::string(byte);
        }
    }
    return out;
}

}  // namespace velto::test
