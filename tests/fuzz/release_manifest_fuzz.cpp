// The release manifest, outside input from the update endpoint: any bytes give a manifest or one
// failure text of our own on one line (no library text, no line break, nothing cut at a NUL).
#include <cstring>

#include "base/error.hpp"
#include "fuzz/fuzz_support.hpp"
#include "platform/release_manifest.hpp"

namespace {

void read(std::string_view text, std::string_view platform) {
    try {
        const velto::platform::ReleaseManifest manifest = velto::platform::parse_release_manifest(text, platform);
        velto::fuzz::require(velto::platform::parse_semantic_version(manifest.version).has_value(),
                             "an accepted manifest has a semantic version");
        velto::fuzz::require(!manifest.package || (!manifest.package->url.empty() && !manifest.package->signature.empty()),
                             "an offered package has an address and a signature");
    } catch (const velto::Error& error) {
        const std::string& failure = error.text();
        velto::fuzz::require(failure.starts_with("Update manifest"), "the failure says what it is about");
        velto::fuzz::require(failure.find_first_of(std::string_view("\n\r\0", 3)) == std::string::npos,
                             "the failure is one line without a NUL");
        velto::fuzz::require(std::strlen(error.what()) == failure.size(), "what() holds the whole failure");
        velto::fuzz::require(failure.find("json.exception") == std::string::npos, "no library text leaks");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view text = velto::fuzz::text_of(data, size);
    read(text, "linux-x86_64");
    read(text, "windows-x86_64");
    return 0;
}
