#pragma once
// The release manifest that the update endpoint serves, and the semantic versions it is ordered by.
//
//   {"version": "0.2.0",                      semantic version of the release (required)
//    "notes": "What changed",                 release notes (optional text)
//    "packages": {                            one entry per platform key (see kUpdatePlatform)
//      "linux-x86_64":   {"url": "https://...", "signature": "<text of the package's .minisig file>"},
//      "windows-x86_64": {"url": "https://...", "signature": "..."}},
//    ...}                                     any other member is kept for the page (raw JSON)
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velto::platform {

// Semantic version 2.0: major.minor.patch, an optional pre-release after "-" and build metadata after
// "+" (ignored by the order).
struct SemanticVersion {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> prerelease;
    std::string build;

    // Precedence: numbers first; a pre-release sorts before its release; identifiers compare one by
    // one, numeric ones as numbers and below alphanumeric ones, a shorter list first.
    std::strong_ordering operator<=>(const SemanticVersion& other) const;
    bool operator==(const SemanticVersion& other) const { return (*this <=> other) == 0; }
};

// Nothing when `text` is not a semantic version (no "v" prefix, no leading zeros, no blanks).
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

struct ReleasePackage {
    std::string url;
    std::string signature;  // the text of a minisign signature file
};

struct ReleaseManifest {
    std::string version;
    SemanticVersion semver;
    std::string notes;
    std::optional<ReleasePackage> package;  // for the platform asked for; absent when not offered
    nlohmann::json raw;
};

// Reads a manifest for `platform_key`. Throws velto::Error with a one-line reason ("Update manifest is
// not valid JSON: ...", "Update manifest has no valid version", ...). The platform's package is
// checked only when the manifest offers one.
ReleaseManifest parse_release_manifest(std::string_view text, std::string_view platform_key);

// The key of this build's platform in the manifest's "packages".
extern const std::string_view kUpdatePlatform;

}  // namespace velto::platform
