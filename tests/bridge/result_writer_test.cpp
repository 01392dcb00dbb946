/*
 * Tests the compact JSON writer for result records. Members come out in declaration order, most
 * absent optionals are dropped, and lists are written even when empty. Nested records and lists of
 * records are written recursively, doubles use a fixed format, and non-finite values become null.
 * Every check compares the whole output text.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "bridge/result_writer.hpp"

namespace velto {
namespace {

// NaN and infinity have no JSON form, and the tests expect them written as null.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ResultWriter, MembersInDeclarationOrderAbsentOnesLeftOut) {
    // The actions list keeps the order it is given, and it is written as [] when empty, while the
    // absent download URLs are dropped.
    EXPECT_EQ(to_compact_json(InstallResult{false, true, false, "m", {}, {}, {"b", "a"}}),
              R"({"installed":false,"installedByInstaller":true,"requiresManualAction":false,"message":"m","actions":["b","a"]})");
    EXPECT_EQ(to_compact_json(InstallResult{true, false, true, "", "https://d", "https://f", {}}),
              R"({"installed":true,"installedByInstaller":false,"requiresManualAction":true,"message":"","downloadUrl":"https://d","fallbackDownloadUrl":"https://f","actions":[]})");
    // sourceAppDir is written as null when absent, unlike the optionals that are dropped.
    EXPECT_EQ(to_compact_json(LocalizeResult{true, "p", "l", {}, {"o"}}),
              R"({"localized":true,"patchRoot":"p","launcherPath":"l","sourceAppDir":null,"output":["o"]})");
    EXPECT_EQ(to_compact_json(LocalizeResult{false, "p", "l", "s", {}}),
              R"({"localized":false,"patchRoot":"p","launcherPath":"l","sourceAppDir":"s","output":[]})");
    EXPECT_EQ(to_compact_json(SmokeResult{true, {}, {}, {}, "ok"}), R"({"ok":true,"message":"ok"})");
    // Integer members are written as plain integers, with no decimal point.
    EXPECT_EQ(to_compact_json(SmokeResult{false, 401, 65535, "auth", "no"}),
              R"({"ok":false,"status":401,"errorCode":65535,"errorType":"auth","message":"no"})");
    EXPECT_EQ(to_compact_json(UserProfile{"u", {}, {}, {}, {}, {}, {}}), R"({"userId":"u"})");
    EXPECT_EQ(to_compact_json(UserProfile{"u", "n", "e", "p", "a", -1700000000123, "web"}),
              R"({"userId":"u","username":"n","email":"e","phone":"p","accountName":"a","lastLoginTime":-1700000000123,"lastLoginSource":"web"})");
    // This large unsigned count prints as exact digits, with no exponent or rounding.
    EXPECT_EQ(to_compact_json(VerificationCodeResult{"sent", 18446744073709551615u, {}}),
              R"({"message":"sent","expiresInSeconds":18446744073709551615})");
    EXPECT_EQ(to_compact_json(InstallConfigResult{"c", {}, "https://a/v1", {"x"}}),
              R"({"configPath":"c","apiBaseUrl":"https://a/v1","envPersistence":["x"]})");
    EXPECT_EQ(to_compact_json(RestoreResult{true, "c", "c.bak"}), R"({"restored":true,"configPath":"c","backupPath":"c.bak"})");
    EXPECT_EQ(to_compact_json(std::vector<EnvConflict>{}), "[]");
    EXPECT_EQ(to_compact_json(std::vector<EnvConflict>{{"A", "1", "user", "HKCU"}, {"B", "", "machine", "HKLM"}}),
              R"([{"varName":"A","varValue":"1","sourceType":"user","sourcePath":"HKCU"},{"varName":"B","varValue":"","sourceType":"machine","sourcePath":"HKLM"}])");
}

TEST(ResultWriter, NestedRecords) {
    CodexDetection detection{"linux", {true, false, true, false, "/c", {"e1"}}, WslDetection{false, {}, "/w", {}}};
    EXPECT_EQ(to_compact_json(detection),
              R"({"platform":"linux","native":{"available":true,"cliInstalled":false,"desktopInstalled":true,"configExists":false,"configPath":"/c","evidence":["e1"]},"wsl":{"available":false,"configPath":"/w","evidence":[]}})");
    // Resetting the optional wsl record removes its key from the output entirely.
    detection.wsl.reset();
    EXPECT_EQ(to_compact_json(detection).find("wsl"), std::string::npos);
    EXPECT_EQ(to_compact_json(AgentDetection{"p", "claude-cli", "Claude Code", true, true, false, true, "/s", {}}),
              R"({"platform":"p","agentId":"claude-cli","agentName":"Claude Code","available":true,"cliInstalled":true,"desktopInstalled":false,"configExists":true,"configPath":"/s","evidence":[]})");
    // Inside a nested record an absent double is dropped but a NaN one is written as null, so
    // absence and a non-finite value give different output.
    EXPECT_EQ(to_compact_json(ModelDiscounts{{12.5, true, "2026-01-01"}, {{}, false, {}}, {kNaN, true, {}}}),
              R"({"claude":{"latestPct":12.5,"hasData":true,"generatedAt":"2026-01-01"},"gpt":{"hasData":false},"gemini":{"latestPct":null,"hasData":true}})");
}

TEST(ResultWriter, FloatsInOurFormatAndNonFiniteAsNull) {
    // Infinity of either sign becomes null, and large or tiny values use exponent form, as in 1e16
    // and 1.5e-7.
    WalletBalance wallet{kInf, "CNY", {}, -kInf, {}, 1e16, 0.00000015, "active", 0};
    EXPECT_EQ(to_compact_json(wallet),
              R"({"balance":null,"currency":"CNY","totalBalance":null,"availableBalance":1e16,"lifetimeSpent":1.5e-7,"status":"active","expiredTimeDeadline":0})");
    wallet = {12, "USD", "u", 0.0, -3.5, {}, {}, {}, {}};
    // Whole doubles keep a .0 suffix, so 12 prints as 12.0, and the absent optionals at the end
    // are dropped.
    EXPECT_EQ(to_compact_json(wallet), R"({"balance":12.0,"currency":"USD","userId":"u","totalBalance":0.0,"frozenBalance":-3.5})");
}

TEST(ResultWriter, TextsAsUtf8WithEscapes) {
    EXPECT_EQ(to_compact_json(EnvConflict{"名", "a\"b\nc\\", "\t", "\x01"}),
              R"({"varName":"名","varValue":"a\"b\nc\\","sourceType":"\t","sourcePath":"\u0001"})");
}

}  // namespace
}  // namespace velto
