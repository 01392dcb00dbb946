// The generated asset table against the page build it was made from (dist-renderer).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "base/error.hpp"
#include "config/assets.hpp"
#include "config/png_check.hpp"
#include "support/file_io.hpp"

namespace fs = std::filesystem;
using velto::config::embedded_assets;
using velto::config::EmbeddedAsset;
using velto::config::EmbeddedAssets;

namespace {

// Keys are built from paths relative to this directory.
fs::path page_dir() { return fs::path(VELTO_PAGE_DIR); }

using velto::test::read_file;

// Every built file by its key ("/assets/x.png").
std::map<std::string, std::string> built_files() {
    std::map<std::string, std::string> files;
    // Keys are the relative path in forward-slash form with a leading slash, so assets/x.png under
    // the page directory becomes /assets/x.png, the table's key form; directories are skipped.
    for (const auto& entry : fs::recursive_directory_iterator(page_dir()))
        if (entry.is_regular_file())
            files["/" + fs::relative(entry.path(), page_dir()).generic_string()] = read_file(entry.path());
    return files;
}

// Returns the first key, in paths() order, that the whole pattern matches, or an empty string when
// none does; callers treat empty as not found.
std::string key_matching(const std::string& pattern) {
    const std::regex re(pattern);
    for (std::string_view key : embedded_assets().paths())
        if (std::regex_match(std::string(key), re)) return std::string(key);
    return {};
}

// Width and height from a baseline or progressive JPEG frame header.
std::pair<int, int> jpeg_size(const std::string& jpg) {
    // Starts after the two-byte start-of-image marker and walks segment by segment. Each segment
    // is 0xff, a marker byte and a big-endian length that counts itself but not the marker, so the
    // next segment starts 2 + length bytes on.
    std::size_t at = 2;
    // at + 9 < size keeps every byte read below, up to at + 8, inside the text.
    while (at + 9 < jpg.size()) {
        // A byte other than 0xff where a segment should start ends the search with {0, 0}, which
        // matches none of the expected sizes.
        if (std::uint8_t(jpg[at]) != 0xff) return {0, 0};
        const std::uint8_t marker = std::uint8_t(jpg[at + 1]);
        const int length = (std::uint8_t(jpg[at + 2]) << 8) | std::uint8_t(jpg[at + 3]);
        // 0xc0 and 0xc2 are the baseline and progressive frame headers. After the length come one
        // precision byte, the height at at+5 and the width at at+7, so the pair is returned width
        // first.
        if (marker == 0xc0 || marker == 0xc2)
            return {(std::uint8_t(jpg[at + 7]) << 8) | std::uint8_t(jpg[at + 8]),
                    (std::uint8_t(jpg[at + 5]) << 8) | std::uint8_t(jpg[at + 6])};
        at += 2 + length;
    }
    return {0, 0};
}

}  // namespace

TEST(AssetTable, ServesEveryBuiltFileByteForByteAndNothingElse) {
    const auto files = built_files();
    const EmbeddedAssets assets = embedded_assets();
    std::set<std::string> keys;
    for (std::string_view key : assets.paths()) keys.insert(std::string(key));
    std::set<std::string> built;
    for (const auto& [key, bytes] : files) built.insert(key);
    // Key sets are compared first, so an extra or missing file shows as a set difference before
    // the bytes are checked one file at a time.
    EXPECT_EQ(keys, built);
    EXPECT_EQ(assets.paths().size(), 13u);
    for (const auto& [key, bytes] : files) {
        const auto served = assets.load(key);
        ASSERT_TRUE(served.has_value()) << key;
        EXPECT_EQ(served->size(), bytes.size()) << key;
        // Using == rather than EXPECT_EQ keeps binary contents out of the failure message.
        EXPECT_TRUE(*served == bytes) << key << " differs from the built file";
    }
}

TEST(AssetTable, HoldsTheThirteenAssetsOfThePage) {
    // Built names carry an eight-character hash of letters, digits, _ and -, so the patterns match
    // any build of the same files.
    const std::string hash = "[A-Za-z0-9_-]{8}";
    const std::map<std::string, std::pair<int, int>> pictures = {
        {"avatar-default-" + hash + "\\.png", {128, 128}}, {"gift-" + hash + "\\.png", {128, 128}},
        {"contact-qr-" + hash + "\\.png", {396, 396}},     {"update-modal-hero-" + hash + "\\.png", {1254, 540}},
        {"wallet-bg-" + hash + "\\.png", {1600, 464}},     {"dither-" + hash + "\\.png", {640, 454}},
        {"aurora-" + hash + "\\.jpg", {1026, 729}},
    };
    const EmbeddedAssets assets = embedded_assets();
    for (const auto& [pattern, size] : pictures) {
        const std::string key = key_matching("/assets/" + pattern);
        // An empty key means no match, which stops the test before load's result is dereferenced.
        ASSERT_FALSE(key.empty()) << pattern;
        const std::string bytes = *assets.load(key);
        // PNGs get check_png's structural and CRC checks plus the IHDR size; the one JPEG is sized
        // by jpeg_size.
        if (key.ends_with(".png")) {
            const velto::test::PngCheck png = velto::test::check_png(bytes);
            EXPECT_TRUE(png.ok) << key << ": " << png.problem;
            EXPECT_EQ(std::make_pair(int(png.width), int(png.height)), size) << key;
        } else {
            EXPECT_EQ(jpeg_size(bytes), size) << key;
        }
    }
    for (const std::string& pattern : {"/assets/index-" + hash + "\\.js", "/assets/index-" + hash + "\\.css",
                                      "/assets/openclaw-color-" + hash + "\\.svg",
                                      "/assets/hermes-agent-" + hash + "\\.svg"})
        EXPECT_FALSE(key_matching(pattern).empty()) << pattern;
    const std::string font = key_matching("/assets/brand-extrabold-" + hash + "\\.woff2");
    ASSERT_FALSE(font.empty());
    // A WOFF2 font starts with the four-byte signature wOF2.
    EXPECT_EQ(assets.load(font)->substr(0, 4), "wOF2");
    for (const std::string& svg : {key_matching("/assets/openclaw-color-.*"), key_matching("/assets/hermes-agent-.*")})
        EXPECT_THAT(*assets.load(svg), testing::StartsWith("<svg xmlns=\"http://www.w3.org/2000/svg\""));
}

TEST(AssetTable, EntryDocumentLoadsTheOneScriptAndStyleSheet) {
    const EmbeddedAssets assets = embedded_assets();
    const std::string html = *assets.load("/index.html");
    const std::string script = key_matching("/assets/index-.*\\.js");
    const std::string style = key_matching("/assets/index-.*\\.css");
    // The whole document must match, ignoring case and any white space between tags. The script
    // and style links must be the ./-relative form of the table keys.
    const std::regex shape(
        "<!doctype html>\\s*<html lang=\"en\">\\s*<head>\\s*<meta charset=\"UTF-8\" />\\s*"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\" />\\s*<title>Velto</title>\\s*"
        "<script type=\"module\" crossorigin src=\"\\." + script + "\"></script>\\s*"
        "<link rel=\"stylesheet\" crossorigin href=\"\\." + style + "\">\\s*</head>\\s*"
        "<body>\\s*<div id=\"root\"></div>\\s*</body>\\s*</html>\\s*",
        std::regex::icase);
    EXPECT_TRUE(std::regex_match(html, shape)) << html;
}

TEST(AssetTable, ScriptHashIsTheSha256OfTheScript) {
    ASSERT_GE(sodium_init(), 0);
    const EmbeddedAssets assets = embedded_assets();
    const std::string script = *assets.load(key_matching("/assets/index-.*\\.js"));
    unsigned char digest[crypto_hash_sha256_BYTES];
    // SHA-256 of the served script bytes in standard padded base64; script_hash must be that value
    // quoted as a CSP source.
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(script.data()), script.size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    EXPECT_EQ(assets.script_hash(), "'sha256-" + std::string(b64) + "'");
}

TEST(AssetTable, PathsOutsideTheTableAreNotServed) {
    const EmbeddedAssets assets = embedded_assets();
    const std::string script = key_matching("/assets/index-.*\\.js");
    // Each path is a near-miss of a real key. They cover a source map, a shortened or case-changed
    // name, no leading slash, a trailing slash, the root, empty, dot segments, a query string, and
    // an embedded NUL (the 12-character string keeps it). load must match keys exactly, without
    // normalising.
    for (const std::string& path : {script + ".map", std::string("/index.htm"), std::string("index.html"),
                                   std::string("/INDEX.HTML"), std::string("/index.html/"), std::string("/"),
                                   std::string(""), std::string("/./index.html"), std::string("/assets/../index.html"),
                                   std::string("/index.html?x=1"), std::string("/index.html\0", 12)})
        EXPECT_FALSE(assets.load(path).has_value()) << path;
}

TEST(AssetTable, RefusesAnUnsortedTableAndCorruptStreams) {
    static const unsigned char empty_stream[] = {0x06};  // a complete brotli stream of no bytes
    static const unsigned char garbage[] = {0xff, 0xff, 0xff, 0xff};
    static const unsigned char trailing[] = {0x06, 0x00};  // a complete stream followed by a stray byte
    const EmbeddedAsset unsorted[] = {{"/b", empty_stream, 1}, {"/a", empty_stream, 1}};
    // Construction throws on keys out of order or repeated, so these problems surface before any
    // load.
    EXPECT_THROW(EmbeddedAssets(unsorted, 2, ""), velto::Error);
    const EmbeddedAsset duplicate[] = {{"/a", empty_stream, 1}, {"/a", empty_stream, 1}};
    EXPECT_THROW(EmbeddedAssets(duplicate, 2, ""), velto::Error);

    const EmbeddedAsset entries[] = {
        {"/bad", garbage, 4}, {"/empty", empty_stream, 1}, {"/trailing", trailing, 2}, {"/truncated", empty_stream, 0}};
    // A garbage entry does not stop construction; streams are decompressed only in load.
    const EmbeddedAssets assets(entries, 4, "");
    // The one-byte stream decodes to an empty string. A zero-length stream is incomplete, and a
    // stream followed by a stray byte is refused, so the input must end exactly where the stream
    // ends.
    EXPECT_EQ(assets.load("/empty"), std::string());
    EXPECT_THROW(assets.load("/bad"), velto::Error);
    EXPECT_THROW(assets.load("/truncated"), velto::Error);
    EXPECT_THROW(assets.load("/trailing"), velto::Error);
}

TEST(AssetTable, ContentTypeFollowsTheExtension) {
    // Text types carry a UTF-8 charset. Only the last extension counts, so .js.map and a path with
    // no dot fall back to application/octet-stream.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/index.html", "text/html; charset=utf-8"}, {"/assets/a.js", "text/javascript; charset=utf-8"},
        {"/assets/a.css", "text/css; charset=utf-8"}, {"/assets/a.woff2", "font/woff2"},
        {"/assets/a.png", "image/png"},               {"/assets/a.jpg", "image/jpeg"},
        {"/assets/a.svg", "image/svg+xml"},           {"/assets/a.js.map", "application/octet-stream"},
        {"/noextension", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(velto::config::content_type_for(path), type) << path;
}
