/*
 * Serves the compiled-in page files from a borrowed table of path-sorted brotli streams, so the
 * table must outlive the object. The constructor checks the table's order once. load() then
 * binary-searches an exact path and decompresses that entry into a string. content_type_for() maps
 * a path's extension to a Content-Type.
 */
#include "config/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>

#include "base/error.hpp"

namespace velto::config {

// Each path must be strictly greater than the one before, so a repeated path throws as well as a
// swapped pair; tables of zero or one entry pass unchecked.
EmbeddedAssets::EmbeddedAssets(const EmbeddedAsset* entries, std::size_t count, std::string_view script_hash)
    : entries_(entries), count_(count), script_hash_(script_hash) {
    // The lookup is a binary search: a table out of order would silently miss paths.
    for (std::size_t i = 1; i < count_; ++i)
        if (!(entries_[i - 1].path < entries_[i].path))
            throw Error("Asset table is not sorted by path at " + std::string(entries_[i].path));
}

std::optional<std::string> EmbeddedAssets::load(std::string_view path) const {
    const EmbeddedAsset* end = entries_ + count_;
    // lower_bound gives the first entry not less than the key; the next line turns a near miss,
    // such as "/a" in a table holding "/a.css", into nullopt.
    const EmbeddedAsset* found = std::lower_bound(
        entries_, end, path, [](const EmbeddedAsset& entry, std::string_view key) { return entry.path < key; });
    if (found == end || found->path != path) return std::nullopt;

    const EmbeddedAsset& entry = *found;
    std::string out;
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) throw Error("Could not decompress " + std::string(path) + ": out of memory");
    std::size_t available_in = entry.brotli_size;
    const std::uint8_t* next_in = entry.brotli;
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    char buffer[65536];
    // Each pass appends what the 64 KiB buffer received; a 150000-byte file takes three passes of
    // 65536, 65536 and 18928 bytes.
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::size_t available_out = sizeof buffer;
        auto* next_out = reinterpret_cast<std::uint8_t*>(buffer);
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
        out.append(buffer, sizeof buffer - available_out);
    }
    BrotliDecoderDestroyInstance(state);
    // A truncated stream ends the loop with NEEDS_MORE_INPUT, and bytes after a complete stream
    // leave available_in above zero; both throw, after the decoder is freed.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0)
        throw Error("Could not decompress " + std::string(path) + ": corrupt brotli stream");
    return out;
}

std::vector<std::string_view> EmbeddedAssets::paths() const {
    std::vector<std::string_view> out;
    for (std::size_t i = 0; i < count_; ++i) out.push_back(entries_[i].path);
    return out;
}

std::string_view content_type_for(std::string_view path) {
    struct Kind { std::string_view ext, type; };
    static constexpr Kind kinds[] = {
        {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},   {".woff2", "font/woff2"},
        {".png", "image/png"},                 {".jpg", "image/jpeg"},
        {".svg", "image/svg+xml"},             {".json", "application/json"},
    };
    // The first suffix in table order wins, case-sensitively, so "/app.js" gets JavaScript while
    // "/APP.JS" falls through to octet-stream.
    for (const Kind& kind : kinds)
        if (path.size() >= kind.ext.size() && path.substr(path.size() - kind.ext.size()) == kind.ext) return kind.type;
    return "application/octet-stream";
}

}  // namespace velto::config
