/*
 * Decodes one UTF-8 sequence at a time and builds the strict check, the lossy replacement and the
 * code-point prefix on that decoder, so all three agree on where each sequence or ill-formed
 * subpart ends. append_utf8 is the encoder and does no range check, so its input must already be a
 * scalar value.
 */
#include "base/utf8.hpp"

namespace velto {

Utf8Decoded decode_utf8(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return {b, 1};
    int need = 0;
    char32_t cp = 0;
    // The second byte's range depends on the first: that is what rules out overlong forms,
    // surrogates and values above U+10FFFF without decoding them first.
    unsigned char lower = 0x80, upper = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1, cp = b & 0x1F;
    } else if (b == 0xE0) {
        // Requiring A0 or more after E0 makes U+0800, written E0 A0 80, the smallest three-byte
        // value, so overlong forms such as E0 80 80 are refused.
        need = 2, cp = b & 0x0F, lower = 0xA0;
    } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
        need = 2, cp = b & 0x0F;
    } else if (b == 0xED) {
        // Capping the second byte at 9F stops ED before ED A0 80, which is where the surrogates
        // U+D800 to U+DFFF begin.
        need = 2, cp = b & 0x0F, upper = 0x9F;
    } else if (b == 0xF0) {
        need = 3, cp = b & 0x07, lower = 0x90;
    } else if (b >= 0xF1 && b <= 0xF3) {
        need = 3, cp = b & 0x07;
    } else if (b == 0xF4) {
        need = 3, cp = b & 0x07, upper = 0x8F;
    } else {
        return {kInvalidCodePoint, 1};
    }
    std::size_t j = i + 1;
    for (int seen = 0; seen < need; ++seen, ++j) {
        // The size counts only the lead byte and the good continuation bytes, so the offending
        // byte is decoded again: E2 82 41 gives an invalid size of 2, then 'A'.
        if (j >= s.size()) return {kInvalidCodePoint, j - i};
        const auto c = static_cast<unsigned char>(s[j]);
        if (c < lower || c > upper) return {kInvalidCodePoint, j - i};
        cp = (cp << 6) | (c & 0x3F);
        // The narrowed bounds apply only to the second byte.
        lower = 0x80, upper = 0xBF;
    }
    return {cp, j - i};
}

void append_utf8(std::string& out, char32_t cp) {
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

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Decoded d = decode_utf8(bytes, i);
        if (d.cp == kInvalidCodePoint) return false;
        i += d.size;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Decoded d = decode_utf8(bytes, i);
        if (d.cp == kInvalidCodePoint) out.append("\xEF\xBF\xBD");
        else out.append(bytes.substr(i, d.size));
        i += d.size;
    }
    return out;
}

std::string utf8_prefix(std::string_view text, std::size_t count) {
    std::size_t i = 0;
    // Each step advances by at least one byte, so the loop ends even on ill-formed input.
    for (std::size_t n = 0; n < count && i < text.size(); ++n) i += decode_utf8(text, i).size;
    return std::string(text.substr(0, i));
}

}  // namespace velto
