#pragma once
// The page's files, compiled into the program brotli-compressed, and the script hash for the policy.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::config {

struct EmbeddedAsset {
    std::string_view path;          // from the site root, starting with "/"
    const unsigned char* brotli;    // a complete brotli stream
    std::size_t brotli_size;
};

class EmbeddedAssets {
public:
    // `entries` sorted by path, each path once (looked up by binary search); throws velto::Error otherwise.
    EmbeddedAssets(const EmbeddedAsset* entries, std::size_t count, std::string_view script_hash);

    // The decompressed file for an exact path ("/index.html"), or nothing when the table has no such key.
    std::optional<std::string> load(std::string_view path) const;
    // "'sha256-<base64>'" of the page's one script.
    std::string_view script_hash() const { return script_hash_; }
    std::vector<std::string_view> paths() const;

private:
    const EmbeddedAsset* entries_;
    std::size_t count_;
    std::string_view script_hash_;
};

// The table generated from the page build.
EmbeddedAssets embedded_assets();

// The Content-Type the asset protocol sends for a path, chosen by its extension.
std::string_view content_type_for(std::string_view path);

}  // namespace velto::config
