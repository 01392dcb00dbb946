/*
 * Tests the readers that build option and result records from parsed JSON. Each reader takes
 * either an object with named members or a positional array, and throws Error with a fixed reason
 * on bad input. read_by_name maps a record name to its reader, so one table covers every record in
 * both forms. A second test checks defaults, absent optionals, and that string values are kept
 * exactly.
 */
#include <string>

#include <gtest/gtest.h>

#include "bridge/record_reader.hpp"

namespace velto {
namespace {

using nlohmann::json;

// The reason a reader fails with, or "" when it succeeds.
template <class F>
std::string reason_of(F read, const char* text) {
    try {
        // Only the reader's Error is caught; a syntax error from json::parse would escape and fail
        // the test, so every input in the tables must be well-formed JSON.
        read(json::parse(text));
        return "";
    } catch (const Error& e) {
        return e.what();
    }
}

struct ReasonCase {
    const char* record;
    const char* input;
    const char* reason;  // "" = reads
};

// Dispatches on the exact record name; an unknown name records a test failure and returns "",
// which then matches only a case expecting success.
std::string read_by_name(const std::string& record, const char* input) {
    if (record == "InstallOptions") return reason_of(deserialize_install_options, input);
    if (record == "AuthenticatedRouterOptions") return reason_of(deserialize_authenticated_router_options, input);
    if (record == "SmokeOptions") return reason_of(deserialize_smoke_options, input);
    if (record == "OpenSitePageOptions") return reason_of(deserialize_open_site_page_options, input);
    if (record == "SendVerificationCodeOptions") return reason_of(deserialize_send_verification_code_options, input);
    if (record == "VerificationCodeLoginOptions") return reason_of(deserialize_verification_code_login_options, input);
    if (record == "LoginResult") return reason_of(deserialize_login_result, input);
    ADD_FAILURE() << record;
    return "";
}

TEST(RecordReader, ReasonsOfEveryRecordInBothForms) {
    // In object form, unknown members are skipped, member names are matched case-sensitively, so
    // SiteUrl does not count as siteUrl, and a string given as null or as a number, boolean, map
    // or sequence fails on type. agentId may be absent, yet it still fails when given as null, so
    // absence and null differ for it.
    const ReasonCase cases[] = {
        // Neither object nor array.
        {"InstallOptions", "null", "invalid type: null, expected struct InstallOptions"},
        {"SmokeOptions", "\"abc\"", "invalid type: string \"abc\", expected struct SmokeOptions"},
        {"SmokeOptions", "5.0", "invalid type: floating point `5.0`, expected struct SmokeOptions"},
        {"SmokeOptions", "true", "invalid type: boolean `true`, expected struct SmokeOptions"},
        {"LoginResult", "7", "invalid type: integer `7`, expected struct LoginResult"},
        // Object form.
        {"InstallOptions", R"({"target":"native","siteUrl":"s","apiKey":"k","model":"m"})", ""},
        {"InstallOptions", R"({"agentId":null,"target":"native","siteUrl":"s","apiKey":"k","model":"m"})",
         "invalid type: null, expected a string"},
        {"InstallOptions", R"({"model":"m"})", "missing field `target`"},
        {"InstallOptions", R"({"target":1,"agentId":true})", "invalid type: boolean `true`, expected a string"},
        {"InstallOptions", R"({"target":null,"siteUrl":"s","apiKey":"k","model":"m"})",
         "invalid type: null, expected a string"},
        {"AuthenticatedRouterOptions", R"({"siteUrl":"s","zzz":[1,2]})", ""},
        {"AuthenticatedRouterOptions", R"({"siteUrl":"s","authToken":5})", "invalid type: integer `5`, expected a string"},
        {"AuthenticatedRouterOptions", R"({"SiteUrl":"s"})", "missing field `siteUrl`"},
        {"AuthenticatedRouterOptions", R"({"siteUrl":"s","apiKey":{}})", "invalid type: map, expected a string"},
        {"OpenSitePageOptions", R"({"siteUrl":"s"})", "missing field `path`"},
        {"SendVerificationCodeOptions", R"({"siteUrl":"s","loginMethod":"phone"})", "missing field `identifier`"},
        {"VerificationCodeLoginOptions", R"({"siteUrl":"s","loginMethod":"p","identifier":"i"})",
         "missing field `verifyCode`"},
        {"LoginResult", R"({"authToken":"t"})", "missing field `apiKey`"},
        {"LoginResult", R"({"apiKey":"k","keyId":[]})", "invalid type: sequence, expected a string"},
        // Array forms.
        {"InstallOptions", "[]", "invalid length 1, expected struct InstallOptions with 5 elements"},
        {"InstallOptions", R"(["a"])", "invalid length 1, expected struct InstallOptions with 5 elements"},
        {"InstallOptions", R"(["a","b"])", "invalid length 2, expected struct InstallOptions with 5 elements"},
        {"InstallOptions", R"(["a","b","c","d"])", "invalid length 4, expected struct InstallOptions with 5 elements"},
        {"InstallOptions", R"(["a","b","c","d","e"])", ""},
        {"InstallOptions", R"([null,"b","c","d","e"])", "invalid type: null, expected a string"},
        {"InstallOptions", R"(["a","b","c","d","e","f"])", "invalid length 6, expected fewer elements in array"},
        {"AuthenticatedRouterOptions", "[]", "invalid length 0, expected struct AuthenticatedRouterOptions with 3 elements"},
        {"AuthenticatedRouterOptions", R"(["s"])", ""},
        {"AuthenticatedRouterOptions", R"(["s",null,"k"])", ""},
        {"AuthenticatedRouterOptions", R"(["a","b","c","d"])", "invalid length 4, expected fewer elements in array"},
        {"SmokeOptions", R"(["a","b"])", "invalid length 2, expected struct SmokeOptions with 3 elements"},
        {"SmokeOptions", R"(["a","b",3])", "invalid type: integer `3`, expected a string"},
        {"OpenSitePageOptions", R"(["a"])", "invalid length 1, expected struct OpenSitePageOptions with 5 elements"},
        {"OpenSitePageOptions", R"(["a","b"])", ""},
        {"SendVerificationCodeOptions", R"(["a","b"])",
         "invalid length 2, expected struct SendVerificationCodeOptions with 4 elements"},
        {"SendVerificationCodeOptions", R"(["a","b","c"])", ""},
        {"VerificationCodeLoginOptions", R"(["a","b","c"])",
         "invalid length 4, expected struct VerificationCodeLoginOptions with 6 elements"},
        {"VerificationCodeLoginOptions", R"(["a","b","c","d"])",
         "invalid length 4, expected struct VerificationCodeLoginOptions with 6 elements"},
        {"VerificationCodeLoginOptions", R"(["a","b","c",null,"e"])", ""},
        {"VerificationCodeLoginOptions", "[]",
         "invalid length 0, expected struct VerificationCodeLoginOptions with 6 elements"},
        {"LoginResult", R"(["k"])", "invalid length 1, expected struct LoginResult with 6 elements"},
        {"LoginResult", R"(["k",null,null,null,null])", "invalid length 5, expected struct LoginResult with 6 elements"},
        {"LoginResult", R"(["k",null,null,null,null,null])", ""},
        {"LoginResult", R"(["k",null,null,null,null,null,null])", "invalid length 7, expected fewer elements in array"},
    };
    // In array form, trailing positions may be left off down to each record's required count:
    // AuthenticatedRouterOptions reads from one element, OpenSitePageOptions from two,
    // SendVerificationCodeOptions from three, VerificationCodeLoginOptions from five, and
    // LoginResult only from all six, while an array longer than the full count fails with expected
    // fewer elements.
    for (const auto& c : cases) EXPECT_EQ(read_by_name(c.record, c.input), c.reason) << c.record << " " << c.input;
}

TEST(RecordReader, DefaultsAbsenceAndExactTexts) {
    const auto install = deserialize_install_options(
        json::parse(R"({"target":"wsl","siteUrl":"  https://x  ","apiKey":"","model":"m"})"));
    // An absent agentId takes the default codex-desktop.
    EXPECT_EQ(install.agentId, "codex-desktop");
    EXPECT_EQ(install.target, "wsl");
    EXPECT_EQ(install.siteUrl, "  https://x  ");  // kept exactly
    // An empty apiKey is kept as given, not treated as missing.
    EXPECT_EQ(install.apiKey, "");

    const auto from_array = deserialize_authenticated_router_options(json::parse(R"(["s",null,"k"])"));
    EXPECT_EQ(from_array.siteUrl, "s");
    // null at an optional position leaves that optional empty.
    EXPECT_FALSE(from_array.authToken);
    EXPECT_EQ(from_array.apiKey, "k");

    const auto null_token = deserialize_authenticated_router_options(json::parse(R"({"siteUrl":"s","authToken":null})"));
    // An explicit null for an optional object member also leaves it empty, unlike null for a
    // required string, which fails.
    EXPECT_FALSE(null_token.authToken);

    const auto by_object = deserialize_login_result(json::parse(R"({"apiKey":"k","authToken":null,"userId":"u"})"));
    const auto by_array = deserialize_login_result(json::parse(R"(["k",null,"u",null,null,null])"));
    // The object and array forms of the same data give equal records, with absent object members
    // matching null positions.
    EXPECT_EQ(by_object, by_array);
    EXPECT_EQ(by_object.userId, "u");
    EXPECT_FALSE(by_object.authToken);

    const auto login = deserialize_verification_code_login_options(json::parse(R"(["s","phone","1",null,"c"])"));
    // countryCode is null in the fourth position and inviteCode is left off the end of the array,
    // and both end up empty.
    EXPECT_FALSE(login.countryCode);
    EXPECT_EQ(login.verifyCode, "c");
    EXPECT_FALSE(login.inviteCode);
}

}  // namespace
}  // namespace velto
