/*
 * Tests writing and reading persisted login sessions and login results. The writers have a compact
 * form and a fixed pretty layout, and both leave absent optional account members out. The reader
 * accepts either an object or a positional array and must report each failure with a fixed message
 * and its line and column. Writer output is read back to prove the round trip, and the failure
 * table compares whole error texts, so any change of wording or position breaks it.
 */
#include <string>

#include <gtest/gtest.h>

#include "bridge/login_records.hpp"

namespace velto {
namespace {

// Returns the parse error text, or an empty string when parsing succeeds, so success and every
// failure can be compared as plain strings in one table.
std::string parse_error(const std::string& text) {
    try {
        parse_login_session(text);
        return "";
    } catch (const Error& e) {
        return e.what();
    }
}

PersistedLoginSession full_session() {
    // Every optional account member is set, and the username holds quotes and non-ASCII text so
    // that escaping is exercised.
    return {1, "https://site.example", {"sk-1234567890", "tok", "42", "小明 \"q\"", "key-9", "wallet_payg"}, "1700000000"};
}

TEST(LoginResultWriter, CompactLeavesAbsentMembersOut) {
    // Only apiKey is required; the five empty optionals are left out entirely rather than written
    // as null.
    EXPECT_EQ(serialize_login_result({"k", {}, {}, {}, {}, {}}), R"({"apiKey":"k"})");
    EXPECT_EQ(serialize_login_result(full_session().account),
              R"({"apiKey":"sk-1234567890","authToken":"tok","userId":"42","username":"小明 \"q\"","keyId":"key-9","billingMode":"wallet_payg"})");
    // Members keep their declared order even when those between them are absent, and the newline
    // in userId is written as the escape \n.
    EXPECT_EQ(serialize_login_result({"k", {}, "u\n", {}, {}, "m"}), R"({"apiKey":"k","userId":"u\n","billingMode":"m"})");
}

TEST(SessionWriter, PrettyLayoutByteForByte) {
    EXPECT_EQ(serialize_persisted_login_session(full_session()),
              "{\n"
              "  \"version\": 1,\n"
              "  \"siteUrl\": \"https://site.example\",\n"
              "  \"account\": {\n"
              "    \"apiKey\": \"sk-1234567890\",\n"
              "    \"authToken\": \"tok\",\n"
              "    \"userId\": \"42\",\n"
              "    \"username\": \"小明 \\\"q\\\"\",\n"
              "    \"keyId\": \"key-9\",\n"
              "    \"billingMode\": \"wallet_payg\"\n"
              "  },\n"
              "  \"savedAt\": \"1700000000\"\n"
              "}");
    PersistedLoginSession minimal{1, "s", {"k", {}, {}, {}, {}, {}}, "0"};
    // With only apiKey present, the account object holds that one member and no trailing comma.
    EXPECT_EQ(serialize_persisted_login_session(minimal),
              "{\n  \"version\": 1,\n  \"siteUrl\": \"s\",\n  \"account\": {\n    \"apiKey\": \"k\"\n  },\n"
              "  \"savedAt\": \"0\"\n}");
    // Writing the same session twice gives the same text.
    EXPECT_EQ(serialize_persisted_login_session(minimal), serialize_persisted_login_session(minimal));
}

TEST(SessionReader, ReadsWhatTheWriterWrote) {
    for (const auto& session : {full_session(), PersistedLoginSession{7, "", {"", {}, {}, {}, {}, {}}, ""}}) {
        // Whitespace and blank lines after the document are accepted, and a session of empty
        // strings round-trips too.
        EXPECT_EQ(parse_login_session(serialize_persisted_login_session(session) + "\n\n  \n"), session);
    }
    // The array form lists members by position, version, siteUrl, account and savedAt, and null
    // marks an absent optional inside the account array.
    const auto from_arrays = parse_login_session(R"([2,"s",["k",null,"u",null,null,null],"9"])");
    EXPECT_EQ(from_arrays.version, 2);
    EXPECT_EQ(from_arrays.account.userId, "u");
    const auto ignored_member = parse_login_session(
        R"({"extra":{"a":[1,2.5e3,{"b":null}]},"savedAt":"1","account":{"apiKey":"k","x":true},"siteUrl":"s","version":0})");
    EXPECT_EQ(ignored_member.version, 0);
    EXPECT_EQ(ignored_member.account.apiKey, "k");
    EXPECT_EQ(parse_login_session(R"({"version":1,"siteUrl":"\u00e9\ud83d\ude00\n","account":{"apiKey":"k"},"savedAt":"1"})")
                  .siteUrl,
              "é😀\n");
}

struct TextCase {
    std::string text;
    // The expected error text, with its line and column.
    const char* error;
};

TEST(SessionReader, FailuresWithTheirPositions) {
    const std::string ok_account = R"("account":{"apiKey":"k"})";
    const TextCase cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n ", "EOF while parsing a value at line 2 column 1"},
        {"x", "expected value at line 1 column 1"},
        {"null", "invalid type: null, expected struct PersistedLoginSession at line 1 column 4"},
        {"\"abc\"", "invalid type: string \"abc\", expected struct PersistedLoginSession at line 1 column 5"},
        {"{\"version\":256}", "invalid value: integer `256`, expected u8 at line 1 column 14"},
        {"{\"version\":-1}", "invalid value: integer `-1`, expected u8 at line 1 column 13"},
        {"{\"version\":1.0}", "invalid type: floating point `1.0`, expected u8 at line 1 column 14"},
        {"{\"version\":\"1\"}", "invalid type: string \"1\", expected u8 at line 1 column 14"},
        {"{\"version\":null}", "invalid type: null, expected u8 at line 1 column 15"},
        {"{\n  \"version\": 1,\n  \"siteUrl\": \"a\",\n  \"siteUrl\": \"b\"\n}",
         "duplicate field `siteUrl` at line 4 column 11"},
        {"{\"account\":{\"apiKey\":\"k\",\"apiKey\":\"j\"}}", "duplicate field `apiKey` at line 1 column 33"},
        {"{\"version\":1,\"siteUrl\":\"s\"," + ok_account + ",\n  \"savedAt\": 1700000000\n}",
         "invalid type: integer `1700000000`, expected a string at line 2 column 23"},
        {"{\"version\":1,\"siteUrl\":\"s\"," + ok_account, "EOF while parsing an object at line 1 column 51"},
        {"{\"version\":1,\"siteUrl\":\"s\"," + ok_account + "}", "missing field `savedAt` at line 1 column 52"},
        {"{\"siteUrl\":\"s\",\"account\":{}}", "missing field `apiKey` at line 1 column 27"},
        {"{\"version\":1,\"siteUrl\":\"s\"," + ok_account + ",\"savedAt\":\"1\"}\n{}",
         "trailing characters at line 2 column 1"},
        {"{\"version\":1,\"siteUrl\":\"s\"," + ok_account + ",\"savedAt\":\"1\"} x",
         "trailing characters at line 1 column 68"},
        {"{\"version\":1,}", "trailing comma at line 1 column 14"},
        {"{\"version\" 1}", "expected `:` at line 1 column 12"},
        {"{\"version\":1 \"siteUrl\":\"s\"}", "expected `,` or `}` at line 1 column 14"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{\"siteUrl\":\"a\nb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"{\"siteUrl\":\"a\\qb\"}", "invalid escape at line 1 column 15"},
        {"{\"siteUrl\":\"ab", "EOF while parsing a string at line 1 column 14"},
        {"{\"siteUrl\":\"\xff\"}", "invalid unicode code point at line 1 column 13"},
        {"{\"x\":01}", "invalid number at line 1 column 7"},
        {"{\"x\":1e999}", "number out of range at line 1 column 10"},
        {"{\"x\":tru}", "expected ident at line 1 column 9"},
        {"{\"x\":[1,]}", "trailing comma at line 1 column 9"},
        {"{\"x\":" + std::string(200, '[') + std::string(200, ']') + "}", "recursion limit exceeded at line 1 column 133"},
        {"[1,\"s\"]", "invalid length 2, expected struct PersistedLoginSession with 4 elements at line 1 column 7"},
        {"[1,\"s\",[\"k\"],\"1\"]", "invalid length 1, expected struct LoginResult with 6 elements at line 1 column 12"},
        {"[1,\"s\",{\"apiKey\":\"k\"},\"1\",2]", "trailing characters at line 1 column 27"},
        {"[1,\"s\",{\"apiKey\":\"k\"},\"1\",]", "trailing comma at line 1 column 27"},
        {"[1,\"s\",[\"k\",null,null,null,null,null,7],\"1\"]", "trailing characters at line 1 column 38"},
    };
    // Every case here must fail with exactly its text; an unexpected success returns "" and shows
    // up as a mismatch.
    for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

}  // namespace
}  // namespace velto
