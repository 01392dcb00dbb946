/*
 * Tests three site-address mappings and a host check using tables of inputs and expected text.
 * normalize_site_url gives the canonical site address, site_to_api_origin gives the API origin for
 * a site, api_base_url gives the versioned API base, and is_router_host says whether an address
 * names an API host. The run helper dispatches each Case by its operation name and turns a thrown
 * Error into its message, so successes and refusals sit in one table and compare as plain strings.
 * Further tests check that normalising is idempotent, including over a shared JSON file of URL
 * cases, and that a typed address and its canonical form can give different bases.
 */
#include "account/site_address.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "config/hosts.hpp"

namespace velto::account {
namespace {

// The hosts come from the configuration header, so the expected origins follow whatever it
// defines. kApiOrigin and kDevOrigin are always https, even for an http input: the development row
// with port 8080 still expects kDevOrigin.
const std::string kSite = std::string(config::kProductionSiteHost);
const std::string kWww = std::string(config::kWwwHost);
const std::string kApi = std::string(config::kApiHost);
const std::string kDev = std::string(config::kDevelopmentHost);
const std::string kApiOrigin = "https://" + kApi;
const std::string kDevOrigin = "https://" + kDev;

using Operation = std::function<std::string(std::string_view)>;

// The operation must be one of the three keys in run's map. An unknown key makes map::at throw
// std::out_of_range, which run does not catch, so the whole test errors instead of failing one
// row.
struct Case {
    const char* operation;
    std::string input;
    std::string expected;  // the result, or the error text
};

std::string run(const Case& c) {
    // A function-local static, built on the first call and reused for every row. Each function
    // must be callable with a string_view and return something convertible to std::string to fit
    // Operation.
    static const std::map<std::string, Operation> operations = {
        {"normalize", normalize_site_url}, {"origin", site_to_api_origin}, {"base", api_base_url}};
    // Only Error is caught. Its what() text becomes the result, so the expected column can hold
    // "Invalid site URL: ..." messages next to normal results.
    try {
        return operations.at(c.operation)(c.input);
    } catch (const Error& e) {
        return e.what();
    }
}

TEST(SiteAddress, MapsSiteAddressesAsTheServiceDeploysThem) {
    // Normalising trims ASCII and Unicode whitespace (U+3000, U+00A0, U+2029), lowercases the
    // scheme and drops the default port. It removes query, fragment, trailing slashes and every
    // trailing /v1 segment, so "/api/v1//v1" gives "/api". A /v1 inside the path, as in
    // "/v1x/a/v1/b", stays. Text without a scheme, including a bare host, fails as a relative URL.
    const std::vector<Case> cases = {
        // canonical site address
        {"normalize", "  HTTPS://" + kSite + "/  ", "https://" + kSite},
        {"normalize", "\u3000\u00a0https://" + kSite + "/\u2029", "https://" + kSite},
        {"normalize", "https://self.example/api/v1", "https://self.example/api"},
        {"normalize", "https://self.example/api/v1/", "https://self.example/api"},
        {"normalize", "https://self.example/api/v1/v1/?q=1#f", "https://self.example/api"},
        {"normalize", "https://self.example/api/v1//v1", "https://self.example/api"},
        {"normalize", "https://self.example/v1/", "https://self.example"},
        {"normalize", "https://self.example/x/?q=1#frag", "https://self.example/x"},
        {"normalize", "https://self.example/v1x/a/v1/b", "https://self.example/v1x/a/v1/b"},
        {"normalize", "https://user:pw@self.example:8443/app//", "https://user:pw@self.example:8443/app"},
        {"normalize", "http://self.example:80/", "http://self.example"},
        {"normalize", "", "Invalid site URL: relative URL without a base"},
        {"normalize", " \t\u3000 ", "Invalid site URL: relative URL without a base"},
        {"normalize", kSite, "Invalid site URL: relative URL without a base"},
        {"normalize", "https://" + kSite + ":99999", "Invalid site URL: invalid port number"},
        {"normalize", "https://", "Invalid site URL: empty host"},
        {"normalize", "https://1.2.3.999/", "Invalid site URL: invalid IPv4 address"},
        {"normalize", "https://a b/", "Invalid site URL: invalid domain character"},
        {"normalize", "https://xn--a/", "Invalid site URL: invalid international domain name"},
        // API origin
        {"origin", "https://" + kSite, kApiOrigin},
        {"origin", "https://" + kWww + "/top-up?x=1#y", kApiOrigin},
        {"origin", "HTTPS://" + kSite, kApiOrigin},
        {"origin", "https://" + kApi, kApiOrigin},
        {"origin", "http://" + kDev + ":8080/app", kDevOrigin},
        {"origin", "https://user@self.example:8443/app?x#y", "https://user@self.example:8443"},
        {"origin", "http://localhost:3000/", "http://localhost:3000"},
        {"origin", "", "Invalid site URL: relative URL without a base"},
        // API base address
        {"base", "https://" + kSite, kApiOrigin + "/v1"},
        {"base", " https://" + kWww + "/ ", kApiOrigin + "/v1"},
        {"base", "http://" + kDev + ":3000/x/v1", kDevOrigin + "/v1"},
        {"base", "https://self.example/x/v1/", "https://self.example/x/v1"},
        {"base", "https://self.example/x", "https://self.example/v1"},
        {"base", "https://self.example/x/v1/?q#f", "https://self.example/x/v1"},
        {"base", "https://user:pw@self.example:8443/app?q#f", "https://user:pw@self.example:8443/v1"},
        {"base", "\u3000", "Invalid site URL: relative URL without a base"},
    };
    // Printing the operation and input names the failing row, since one test body checks the whole
    // table.
    for (const Case& c : cases) EXPECT_EQ(run(c), c.expected) << c.operation << " of " << c.input;
}

TEST(SiteAddress, CanonicalAddressesNormaliseToThemselves) {
    // The inputs mix forms that need trimming, doubled slashes, userinfo with a port, non-http
    // schemes, a drive-letter file URL and a non-ASCII host and path. The first result of each is
    // normalised again and must come back unchanged.
    for (const std::string& input :
         {"  HTTPS://" + kSite + "/  ", std::string("https://self.example/api/v1//v1/"), std::string("https://self.example/a//"),
          std::string("https://u:p@self.example:1/x/v1?q#f"), std::string("foo://h/v1/"), std::string("mailto:a/v1/"),
          std::string("file:///C:/v1"), std::string("https://bücher.de/ü/")}) {
        const std::string once = normalize_site_url(input);
        EXPECT_EQ(normalize_site_url(once), once) << input;
    }
}

// Every address the URL tests know, as a site address: whatever normalising gives must normalise to
// itself (a saved session is looked up under it). Addresses of other schemes than http and https used
// to lose one more character with each round ("f: /" gave "f: ", then "f:").
TEST(SiteAddress, NormalisingIsIdempotentOverTheUrlCases) {
    // The JSON file is found from this source file's own path through __FILE__, two directories up
    // and then base/data, so the test needs the source tree at its build-time location.
    std::ifstream file(std::filesystem::path(__FILE__).parent_path().parent_path() / "base" / "data" / "url_cases.json");
    ASSERT_TRUE(file) << "url_cases.json is missing";
    // These hand-written non-http inputs are checked first; every entry of the file then adds its
    // input field.
    std::vector<std::string> inputs = {"f: /", "f:/.//", "f:/./", "f:  //", "x:/.//a//", "f:\t/"};
    for (const auto& c : nlohmann::json::parse(file)) inputs.push_back(c.at("input").get<std::string>());
    for (const std::string& input : inputs) {
        std::string once;
        // Inputs that normalize_site_url refuses are skipped; only accepted results are checked
        // for a stable second pass.
        try {
            once = normalize_site_url(input);
        } catch (const Error&) {
            continue;
        }
        // The failing input is printed as a JSON string, so tabs and other control characters show
        // escaped.
        EXPECT_EQ(normalize_site_url(once), once) << nlohmann::json(input).dump();
    }
    // Beyond idempotence, two of the hand-written inputs are pinned to their exact result: both
    // reduce to the bare scheme.
    EXPECT_EQ(normalize_site_url("f: /"), "f:");
    EXPECT_EQ(normalize_site_url("f:/.//"), "f:");
}

// A trailing /v1 matters to api_base_url only before normalising. The typed address keeps /x/v1,
// but normalising strips /v1 and leaves /x, which api_base_url then replaces with /v1 at the root.
// The last check shows the www and bare site hosts reaching the same API origin after normalising.
TEST(SiteAddress, TypedAndCanonicalAddressesCanGiveDifferentBases) {
    const std::string typed = "https://self.example/x/v1/";
    EXPECT_EQ(api_base_url(typed), "https://self.example/x/v1");
    EXPECT_EQ(normalize_site_url(typed), "https://self.example/x");
    EXPECT_EQ(api_base_url(normalize_site_url(typed)), "https://self.example/v1");
    EXPECT_EQ(site_to_api_origin(normalize_site_url("https://" + kWww + "/")),
              site_to_api_origin(normalize_site_url("https://" + kSite)));
}

TEST(SiteAddress, RouterHosts) {
    // True for the API and development hosts under any scheme (ws included), port, path, letter
    // case or surrounding whitespace. False for the site and www hosts, a host under www, the API
    // host appearing only in a path or mail address, empty or blank text, a bare host without a
    // scheme, and an address whose port does not parse.
    const std::vector<std::pair<std::string, bool>> cases = {
        {kApiOrigin + "/v1", true},
        {"http://" + kApi + ":8080/anything?x", true},
        {"ws://API." + kSite, true},
        {"  " + kApiOrigin + "\u3000", true},
        {kDevOrigin + "/v1", true},
        {"http://" + kDev + ":1", true},
        {"https://" + kSite, false},
        {"https://" + kWww, false},
        {"https://api." + kWww, false},
        {"https://self.example/" + kApi, false},
        {"mailto:x@" + kApi, false},
        {"", false},
        {"   ", false},
        {kApi, false},
        {"https://" + kApi + ":99999", false},
    };
    for (const auto& [address, expected] : cases) EXPECT_EQ(is_router_host(address), expected) << address;
}

}  // namespace
}  // namespace velto::account
