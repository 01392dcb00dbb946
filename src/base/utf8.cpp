#include "base/utf8.hpp"

namespace velto {
namespace {

// Length of the well-formed sequence at `i`, or the length of its maximal ill-formed subpart negated
// (at least one byte).
long sequence_at(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return 1;
    int need = 0;
    unsigned char lower = 0x80, upper = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
    } else if (b == 0xE0) {
        need = 2, lower = 0xA0;
    } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
        need = 2;
    } else if (b == 0xED) {
        need = 2, upper = 0x9F;
    } else if (b == 0xF0) {
        need = 3, lower = 0x90;
    } else if (b >= 0xF1 && b <= 0xF3) {
        need = 3;
    } else if (b == 0xF4) {
        need = 3, upper = 0x8F;
    } else {
        return -1;
    }
    std::size_t j = i + 1;
    for (int seen = 0; seen < need; ++seen, ++j) {
        if (j >= s.size()) return -static_cast<long>(j - i);
        const auto c = static_cast<unsigned char>(s[j]);
        if (c < lower || c > upper) return -static_cast<long>(j - i);
        lower = 0x80, upper = 0xBF;
    }
    return static_cast<long>(j - i);
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const long n = sequence_at(bytes, i);
        if (n < 0) return false;
        i += static_cast<std::size_t>(n);
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const long n = sequence_at(bytes, i);
        if (n > 0) {
            out.append(bytes.substr(i, static_cast<std::size_t>(n)));
            i += static_cast<std::size_t>(n);
        } else {
            out.append("\xEF\xBF\xBD");
            i += static_cast<std::size_t>(-n);
        }
    }
    return out;
}

std::string utf8_prefix(std::string_view text, std::size_t count) {
    std::size_t i = 0;
    for (std::size_t n = 0; n < count && i < text.size(); ++n) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return std::string(text.substr(0, i));
}

}  // namespace velto
