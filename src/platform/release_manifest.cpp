/*
 * Parses the update manifest, which is outside JSON text, into a ReleaseManifest: a required
 * semantic version, optional notes, and the package entry for one platform key, with the parsed
 * object kept whole in raw. parse_json bounds the nesting and turns each library exception into a
 * one-line Error. member and required_text treat an absent key and a JSON null alike. Versions are
 * split at '+', then '-', then '.', and ordered field by field, with pre-release identifiers
 * compared as numbers or as text.
 */
#include "platform/release_manifest.hpp"

#include "base/error.hpp"

namespace velto::platform {
namespace {

// The manifest is outside input: a nesting this deep is no manifest, and deeper values would only
// strain the recursive copies and dumps that hand it on to the page.
constexpr int kMaxNesting = 64;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
// An empty text is not all digits, so an empty identifier never counts as numeric.
bool all_digits(std::string_view s) {
    for (char c : s)
        if (!is_digit(c)) return false;
    return !s.empty();
}

// Always answers at least one part and keeps empty parts: "1..2" gives "1", "", "2", and "" gives
// one empty part, which the callers refuse.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// Refuses a leading zero ("01") and any value past UINT64_MAX; the check before each step keeps
// value*10+digit from wrapping, so 18446744073709551616 answers none.
std::optional<std::uint64_t> numeric_identifier(std::string_view s) {
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : s) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Pre-release text passes true to forbid a numeric part with a leading zero; build text passes
// false, so "+001" is accepted while "-001" is not.
bool valid_identifiers(std::string_view text, bool numbers_without_leading_zero) {
    for (std::string_view part : split(text, '.')) {
        if (part.empty()) return false;
        for (char c : part)
            if (!is_identifier_char(c)) return false;
        if (numbers_without_leading_zero && all_digits(part) && part.size() > 1 && part[0] == '0') return false;
    }
    return true;
}

// Numbers are ordered by length, then text, with no conversion, so numeric parts of any length
// compare ("9" < "10"). A numeric part sorts before any alphanumeric one, and two alphanumeric
// parts compare bytewise.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
    const bool a_number = all_digits(a), b_number = all_digits(b);
    if (a_number && b_number) {
        if (a.size() != b.size()) return a.size() <=> b.size();  // no leading zeros: longer is larger
        return a.compare(b) <=> 0;
    }
    if (a_number != b_number) return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

// A null member counts as absent, so {"notes": null} behaves as if notes were missing.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// An empty string is refused like a missing key, e.g. Update manifest has no valid "version".
std::string required_text(const nlohmann::json& object, const char* key, const std::string& owner) {
    const nlohmann::json* value = member(object, key);
    if (!value || !value->is_string() || value->get_ref<const std::string&>().empty())
        throw Error(owner + " has no valid \"" + key + "\"");
    return value->get<std::string>();
}

nlohmann::json parse_json(std::string_view text) {
    try {
        // The callback sees each parse event with its depth and throws once an object or array
        // opens more than 64 levels deep, before anything deeper is built.
        return nlohmann::json::parse(text, [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
            if (depth > kMaxNesting) throw Error("Update manifest is nested too deeply");
            return true;
        });
    } catch (const nlohmann::json::parse_error& e) {
        // The library's own text quotes what it read; the byte offset is enough.
        throw Error("Update manifest is not valid JSON: syntax error at byte " + std::to_string(e.byte));
    } catch (const nlohmann::json::out_of_range&) {
        throw Error("Update manifest is not valid JSON: a number is out of range");
    } catch (const nlohmann::json::exception&) {
        throw Error("Update manifest is not valid JSON");
    }
}

// A text of the manifest as a failure may show it: on one line, every control character and NUL
// escaped, ill-formed UTF-8 replaced, and no longer than a version could sensibly be.
std::string shown(const std::string& text) {
    // Only the first 64 bytes are kept, so a cut can fall inside a multi-byte character; the
    // replace handler below turns that broken tail into U+FFFD instead of throwing.
    constexpr std::size_t kLongest = 64;
    const bool cut = text.size() > kLongest;
    std::string head = text.substr(0, kLongest);
    // ensure_ascii escapes every control character and every non-ASCII character, which keeps the
    // shown text on one line.
    std::string quoted = nlohmann::json(std::move(head)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    // The ellipsis goes before the dumped string's closing quotation mark: "aaaa...".
    if (cut) quoted.insert(quoted.size() - 1, "...");
    return quoted;
}

}  // namespace

// Build metadata takes no part in the order, so 1.0.0+a and 1.0.0+b compare equal.
std::strong_ordering SemanticVersion::operator<=>(const SemanticVersion& other) const {
    if (auto c = major <=> other.major; c != 0) return c;
    if (auto c = minor <=> other.minor; c != 0) return c;
    if (auto c = patch <=> other.patch; c != 0) return c;
    // When either side has no pre-release, the side without one sorts higher (1.0.0-rc.1 < 1.0.0);
    // when neither has one, false <=> false gives equal.
    if (prerelease.empty() || other.prerelease.empty())
        return prerelease.empty() <=> other.prerelease.empty();  // the release sorts after its pre-releases
    for (std::size_t i = 0; i < prerelease.size() && i < other.prerelease.size(); ++i)
        if (auto c = compare_identifier(prerelease[i], other.prerelease[i]); c != 0) return c;
    // When every shared identifier is equal, the longer list is larger: 1.0.0-alpha <
    // 1.0.0-alpha.1.
    return prerelease.size() <=> other.prerelease.size();
}

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    SemanticVersion version;
    std::string_view core = text;
    // Build metadata is split off first, at the first '+', so a hyphen inside it (1.0.0+b-1) is
    // not taken for a pre-release.
    if (std::size_t plus = core.find('+'); plus != std::string_view::npos) {
        version.build = std::string(core.substr(plus + 1));
        if (!valid_identifiers(version.build, false)) return std::nullopt;
        core = core.substr(0, plus);
    }
    // The first '-' starts the pre-release; later hyphens stay in it as identifier characters
    // (1.0.0-rc-1 has the one identifier rc-1).
    if (std::size_t dash = core.find('-'); dash != std::string_view::npos) {
        std::string_view pre = core.substr(dash + 1);
        if (!valid_identifiers(pre, true)) return std::nullopt;
        for (std::string_view part : split(pre, '.')) version.prerelease.emplace_back(part);
        core = core.substr(0, dash);
    }
    // Exactly three numeric fields, each without a leading zero and within 64 bits: "1.2" and
    // "1.02.3" both give none.
    std::vector<std::string_view> numbers = split(core, '.');
    if (numbers.size() != 3) return std::nullopt;
    std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        auto value = numeric_identifier(numbers[i]);
        if (!value) return std::nullopt;
        *fields[i] = *value;
    }
    return version;
}

ReleaseManifest parse_release_manifest(std::string_view text, std::string_view platform_key) {
    nlohmann::json raw = parse_json(text);
    if (!raw.is_object()) throw Error("Update manifest is not a JSON object");

    ReleaseManifest manifest;
    manifest.version = required_text(raw, "version", "Update manifest");
    auto semver = parse_semantic_version(manifest.version);
    // The version is quoted through shown(), so a long text or one with control characters stays
    // short and on one line in the failure.
    if (!semver) throw Error("Update manifest's version " + shown(manifest.version) + " is not a semantic version");
    manifest.semver = *semver;

    if (const nlohmann::json* notes = member(raw, "notes")) {
        if (!notes->is_string()) throw Error("Update manifest's \"notes\" is not a text");
        manifest.notes = notes->get<std::string>();
    }

    if (const nlohmann::json* packages = member(raw, "packages")) {
        if (!packages->is_object()) throw Error("Update manifest's \"packages\" is not an object");
        // A missing or null entry for this platform leaves package empty instead of failing; only
        // an entry that is present must hold both a url and a signature.
        if (const nlohmann::json* entry = member(*packages, std::string(platform_key).c_str())) {
            const std::string owner = "Update manifest's package for " + std::string(platform_key);
            if (!entry->is_object()) throw Error(owner + " is not an object");
            manifest.package = ReleasePackage{required_text(*entry, "url", owner), required_text(*entry, "signature", owner)};
        }
    }
    // raw keeps the whole parsed object, members not read above included, and is moved in only
    // after every check has passed.
    manifest.raw = std::move(raw);
    return manifest;
}

}  // namespace velto::platform
