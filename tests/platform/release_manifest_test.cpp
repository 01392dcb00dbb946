/*
 * Tests the parsing and ordering of semantic versions and the reading of release manifests. v
 * parses a version text and marks the test failed when it is refused. The ordering test compares a
 * chain pair by pair, and the refusal test feeds malformed texts. The manifest tests check the
 * fields kept, the package chosen for the platform key, and the exact one-line failure text for
 * each bad input.
 */
#include "platform/release_manifest.hpp"

#include <cstring>

#include <gtest/gtest.h>

#include "base/error.hpp"

namespace velto::platform {
namespace {

SemanticVersion v(const char* text) {
    auto parsed = parse_semantic_version(text);
    EXPECT_TRUE(parsed) << text;
    // The check above has already marked the failure, so a default version is returned and the
    // comparisons go on without throwing.
    return parsed.value_or(SemanticVersion{});
}

TEST(SemanticVersion, OrdersAsTheSemanticVersioningRulesSay) {
    // Each is lower than the next.
    const char* chain[] = {"0.0.1", "0.1.3-rc.1", "0.1.3", "0.1.4", "0.1.10", "1.0.0-alpha", "1.0.0-alpha.1",
                           "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0",
                           "2.0.0", "2.1.0", "10.0.0", "18446744073709551615.0.0"};
    // Only neighbours are compared, in both directions. "0.1.4" < "0.1.10" and "beta.2" <
    // "beta.11" show that numeric parts compare as numbers. The last entry is the largest 64-bit
    // unsigned value.
    for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
        EXPECT_LT(v(chain[i]), v(chain[i + 1])) << chain[i] << " < " << chain[i + 1];
        EXPECT_GT(v(chain[i + 1]), v(chain[i]));
    }
    EXPECT_EQ(v("1.0.0+build.1"), v("1.0.0+build.2"));  // build metadata does not count
    EXPECT_EQ(v("1.0.0-x+a"), v("1.0.0-x"));
}

TEST(SemanticVersion, RefusesWhatIsNotOne) {
    // Leading zeros are refused in the three numbers and in numeric prerelease identifiers. The
    // accepted example below shows they are allowed in build metadata ("001") and in alphanumeric
    // identifiers ("0a").
    for (const char* bad : {"", "1", "1.2", "1.2.3.4", "v1.2.3", " 1.2.3", "1.2.3 ", "01.2.3", "1.02.3", "1.2.03",
                            "1.2.3-", "1.2.3-01", "1.2.3-a..b", "1.2.3+", "1.2.3+a_b", "1.2.3-é", "a.b.c", "-1.2.3",
                            "18446744073709551616.0.0", "1.2.3-alpha+"}) {
        EXPECT_FALSE(parse_semantic_version(bad)) << bad;
    }
    EXPECT_TRUE(parse_semantic_version("1.2.3-0.a-b.0a+001.x-y"));
}

TEST(ReleaseManifest, KeepsTheWholeValueAndPicksThisPlatformsPackage) {
    // raw keeps fields that have no member, such as desktop_update. The package is the one under
    // the platform key, a null notes becomes "", and a missing key leaves package empty.
    std::string text = R"({"version":"0.2.0","notes":"n","desktop_update":{"mode":"force"},
        "packages":{"linux-x86_64":{"url":"https://u/p","signature":"s"},"windows-x86_64":{"url":"https://u/w","signature":"t"}}})";
    ReleaseManifest m = parse_release_manifest(text, "windows-x86_64");
    EXPECT_EQ(m.version, "0.2.0");
    EXPECT_EQ(m.notes, "n");
    ASSERT_TRUE(m.package);
    EXPECT_EQ(m.package->url, "https://u/w");
    EXPECT_EQ(m.raw["desktop_update"]["mode"], "force");

    ReleaseManifest bare = parse_release_manifest(R"({"version":"0.2.0","notes":null})", "linux-x86_64");
    EXPECT_EQ(bare.notes, "");
    EXPECT_FALSE(bare.package);
}

TEST(ReleaseManifest, EveryRefusalIsOneLineInOurOwnWords) {
    using namespace std::string_literals;
    // The input '{"version":"1.0.0",' is 19 bytes, so byte 20 is just past its end. In the second
    // syntax case, byte 18 is the raw line break inside the string. Control characters in a
    // version are shown as JSON escapes so the message stays on one line, and a long version is
    // cut to 64 characters followed by "...".
    const std::pair<std::string, std::string> cases[] = {
        {R"({"version":"1.0.0","n":1e400})", "Update manifest is not valid JSON: a number is out of range"},
        {R"({"version":"1.0.0","n":-1e400})", "Update manifest is not valid JSON: a number is out of range"},
        {R"({"version":"1.0.0",)", "Update manifest is not valid JSON: syntax error at byte 20"},
        {"{\"version\":\"1.0.0\nsecond line\"}", "Update manifest is not valid JSON: syntax error at byte 18"},
        {R"({"version":"1.0.0\nrm -rf"})", R"(Update manifest's version "1.0.0\nrm -rf" is not a semantic version)"},
        {R"({"version":"1.0.0\u0000hidden"})", R"(Update manifest's version "1.0.0\u0000hidden" is not a semantic version)"},
        {R"({"version":"1.0.0\u001b[31m\u00e9"})", R"(Update manifest's version "1.0.0\u001b[31m\u00e9" is not a semantic version)"},
        {R"({"version":")" + std::string(100, '9') + R"("})",
         R"(Update manifest's version ")" + std::string(64, '9') + R"(..." is not a semantic version)"},
        {"[]", "Update manifest is not a JSON object"},
    };
    for (const auto& [text, failure] : cases) {
        SCOPED_TRACE(text);
        try {
            parse_release_manifest(text, "linux-x86_64");
            ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
            // what() is cut at a NUL: the whole message must survive it.
            EXPECT_EQ(std::string(e.what()), failure);
            EXPECT_EQ(std::strlen(e.what()), failure.size());
        }
    }
}

}  // namespace
}  // namespace velto::platform
