#pragma once
// PNG structure checks for the tests: signature, chunk order and every chunk's CRC, computed here
// rather than trusted from the encoder.
#include <cstdint>
#include <string>

namespace velto::test {

inline std::uint32_t be32(const std::string& s, std::size_t at) {
    return (std::uint32_t(std::uint8_t(s[at])) << 24) | (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint32_t(std::uint8_t(s[at + 3]));
}

// CRC-32 as PNG defines it (ISO 3309), written out here so the check does not trust the encoder.
inline std::uint32_t crc32(const std::string& data) {
    std::uint32_t crc = 0xffffffffu;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xffffffffu;
}

struct PngCheck {
    bool ok = false;
    std::string problem;
    std::uint32_t width = 0, height = 0;
};

inline PngCheck check_png(const std::string& png) {
    PngCheck out;
    if (png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {false, "no PNG signature"};
    std::size_t at = 8;
    bool first = true, ended = false;
    while (at + 12 <= png.size()) {
        const std::uint32_t length = be32(png, at);
        if (at + 12 + length > png.size()) return {false, "chunk runs past the end"};
        const std::string type = png.substr(at + 4, 4);
        if (first && type != "IHDR") return {false, "first chunk is " + type};
        if (type == "IHDR") out.width = be32(png, at + 8), out.height = be32(png, at + 12);
        if (crc32(png.substr(at + 4, 4 + length)) != be32(png, at + 8 + length)) return {false, "bad CRC in " + type};
        at += 12 + length;
        first = false;
        if (type == "IEND") {
            ended = true;
            break;
        }
    }
    if (!ended || at != png.size()) return {false, "no IEND at the end"};
    out.ok = true;
    return out;
}

}  // namespace velto::test
