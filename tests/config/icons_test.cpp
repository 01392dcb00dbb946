// The bundle icon files drawn at build time.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "config/icon.hpp"
#include "config/png_check.hpp"
#include "support/file_io.hpp"

namespace fs = std::filesystem;
using velto::test::be32;
using velto::test::check_png;

namespace {

// Reads a bundle icon from the directory the build writes them into.
std::string read_icon(const std::string& name) { return velto::test::read_file(fs::path(VELTO_ICON_DIR) / name); }

// Little-endian 32-bit read for ICO directory fields; be32 serves the big-endian formats.
std::uint32_t le32(const std::string& s, std::size_t at) {
    return std::uint32_t(std::uint8_t(s[at])) | (std::uint32_t(std::uint8_t(s[at + 1])) << 8) |
           (std::uint32_t(std::uint8_t(s[at + 2])) << 16) | (std::uint32_t(std::uint8_t(s[at + 3])) << 24);
}

// The RGBA pixels of one of our PNGs (one IDAT, filter type 0 on every row).
std::string pixels(const std::string& png, std::size_t size) {
    // Takes the first IDAT chunk: its length is the four bytes before the type, and the zlib data
    // follows the type.
    const std::size_t idat = png.find("IDAT");
    const std::uint32_t length = be32(png, idat - 4);
    // Sized for size rows of one filter byte plus size × 4 pixel bytes; for 32 that is 32 × 129 =
    // 4128 bytes.
    std::string raw((size * 4 + 1) * size, '\0');
    uLongf raw_size = raw.size();
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &raw_size,
                         reinterpret_cast<const Bytef*>(png.data() + idat + 4), length),
              Z_OK);
    std::string out;
    for (std::size_t y = 0; y < size; ++y) {
        // Each row's filter byte must be 0, so the bytes after it are the pixels unchanged.
        EXPECT_EQ(raw[y * (size * 4 + 1)], '\0');
        out += raw.substr(y * (size * 4 + 1) + 1, size * 4);
    }
    return out;
}

}  // namespace

TEST(BundleIcons, PngFilesHaveTheirSizesAndTheDrawnPixels) {
    // The @2x file holds 256 pixels a side, twice 128.
    const std::pair<const char*, std::size_t> files[] = {{"32x32.png", 32}, {"128x128.png", 128}, {"128x128@2x.png", 256}};
    for (const auto& [name, size] : files) {
        const std::string png = read_icon(name);
        const auto check = check_png(png);
        ASSERT_TRUE(check.ok) << name << ": " << check.problem;
        EXPECT_EQ(check.width, size) << name;
        EXPECT_EQ(check.height, size) << name;
        const auto drawn = velto::config::icon_rgba(size);
        EXPECT_TRUE(pixels(png, size) == std::string(drawn.begin(), drawn.end())) << name;
    }
    // The small file is exactly the compiled-in window icon.
    const auto icon = velto::config::default_icon_rgba();
    EXPECT_TRUE(pixels(read_icon("32x32.png"), 32) == std::string(icon.begin(), icon.end()));
}

TEST(BundleIcons, IcoDirectoryPointsAtValidPngImages) {
    const std::string ico = read_icon("icon.ico");
    ASSERT_GE(ico.size(), 6u);
    // ICO header: reserved 0 and type 1, then a little-endian image count.
    EXPECT_EQ(ico.substr(0, 4), std::string("\0\0\1\0", 4));
    const std::size_t count = std::uint8_t(ico[4]) | (std::uint8_t(ico[5]) << 8);
    ASSERT_EQ(count, 3u);
    const std::uint32_t expected[] = {32, 128, 256};
    for (std::size_t i = 0; i < count; ++i) {
        // Directory entries are 16 bytes each after the 6-byte header; bytes 8 and 12 of an entry
        // hold the image's byte size and file offset.
        const std::size_t entry = 6 + 16 * i;
        const std::uint32_t size = le32(ico, entry + 8), offset = le32(ico, entry + 12);
        // The size_t cast keeps offset + size from wrapping in 32 bits.
        ASSERT_LE(std::size_t(offset) + size, ico.size());
        const auto check = check_png(ico.substr(offset, size));
        EXPECT_TRUE(check.ok) << i << ": " << check.problem;
        EXPECT_EQ(check.width, expected[i]);
        // The one-byte width field holds 0 for 256.
        EXPECT_EQ(std::uint8_t(ico[entry]), expected[i] == 256 ? 0 : expected[i]);
    }
}

TEST(BundleIcons, IcnsEntriesAddUpToTheFile) {
    const std::string icns = read_icon("icon.icns");
    ASSERT_GE(icns.size(), 8u);
    EXPECT_EQ(icns.substr(0, 4), "icns");
    // The header's big-endian length must equal the file size. Each entry is a four-character type
    // and a length that includes its own 8-byte header, followed by a PNG.
    EXPECT_EQ(be32(icns, 4), icns.size());
    std::size_t at = 8, entries = 0;
    while (at + 8 <= icns.size()) {
        const std::uint32_t length = be32(icns, at + 4);
        // A length under 8 would not move past the entry header and would loop forever, so it
        // stops the test.
        ASSERT_GE(length, 8u);
        ASSERT_LE(at + length, icns.size());
        const auto check = check_png(icns.substr(at + 8, length - 8));
        EXPECT_TRUE(check.ok) << icns.substr(at, 4) << ": " << check.problem;
        at += length;
        ++entries;
    }
    // Ending exactly at the file size means no stray bytes follow the last entry.
    EXPECT_EQ(at, icns.size());
    EXPECT_EQ(entries, 3u);
}
