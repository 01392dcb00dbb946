/*
 * Implements the `write_json` overloads that turn values and result records into compact JSON text
 * appended to `out`. Each record overload builds a temporary `ObjectWriter`, which writes `{` on
 * construction, and chains `member` and `optional` calls on it. The temporary is destroyed at the
 * end of that full expression and writes `}`, so the order of the chained calls is the order of
 * the keys in the text. Nested records and lists recurse through the same overload set. An absent
 * optional is dropped through `optional()` but written as null through `member()`.
 */
#include "bridge/result_writer.hpp"

#include <charconv>
#include <cmath>

#include "base/json_render.hpp"

namespace velto {

// `first_` puts a comma before every key except the first; for keys a then b the text is
// `{"a":…,"b":…}`. The key is escaped like any other string.
void ObjectWriter::write_key(std::string_view key) {
    if (!first_) out_.push_back(',');
    first_ = false;
    append_json_string(out_, key);
    out_.push_back(':');
}

// JSON's literal words, never quoted.
void write_json(std::string& out, bool value) { out += value ? "true" : "false"; }
void write_json(std::string& out, std::string_view value) { append_json_string(out, value); }
void write_json(std::string& out, std::nullptr_t) { out += "null"; }

// 24 bytes is enough: the largest value has 20 digits. `to_chars` returns a pointer just past the
// last digit, so the append copies exactly the digits, with no terminator.
void write_json(std::string& out, std::uint64_t value) {
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

// The most negative value needs 19 digits plus a sign, which still fits in 24 bytes.
void write_json(std::string& out, std::int64_t value) {
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

// JSON has no NaN or Infinity, so 1.0/0.0 is written as null; finite values use `append_float`'s
// format.
void write_json(std::string& out, double value) {
    if (!std::isfinite(value)) out += "null";
    else append_float(out, value);
}

// An empty list gives `[]`; each element is escaped on its own.
void write_json(std::string& out, const std::vector<std::string>& list) {
    out.push_back('[');
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out.push_back(',');
        append_json_string(out, list[i]);
    }
    out.push_back(']');
}

// The temporary lives until the semicolon, so its closing brace follows `actions`. An absent
// download address leaves out its key entirely.
void write_json(std::string& out, const InstallResult& r) {
    ObjectWriter(out)
        .member("installed", r.installed)
        .member("installedByInstaller", r.installedByInstaller)
        .member("requiresManualAction", r.requiresManualAction)
        .member("message", r.message)
        .optional("downloadUrl", r.downloadUrl)
        .optional("fallbackDownloadUrl", r.fallbackDownloadUrl)
        .member("actions", r.actions);
}

void write_json(std::string& out, const AgentDetection& r) {
    ObjectWriter(out)
        .member("platform", r.platform)
        .member("agentId", r.agentId)
        .member("agentName", r.agentName)
        .member("available", r.available)
        .member("cliInstalled", r.cliInstalled)
        .member("desktopInstalled", r.desktopInstalled)
        .member("configExists", r.configExists)
        .member("configPath", r.configPath)
        .member("evidence", r.evidence);
}

void write_json(std::string& out, const CodexNativeDetection& r) {
    ObjectWriter(out)
        .member("available", r.available)
        .member("cliInstalled", r.cliInstalled)
        .member("desktopInstalled", r.desktopInstalled)
        .member("configExists", r.configExists)
        .member("configPath", r.configPath)
        .member("evidence", r.evidence);
}

void write_json(std::string& out, const WslDetection& r) {
    ObjectWriter(out)
        .member("available", r.available)
        .optional("home", r.home)
        .optional("configPath", r.configPath)
        .member("evidence", r.evidence);
}

void write_json(std::string& out, const CodexDetection& r) {
    // `native` is always a nested object, while `wsl` appears only when the detection ran.
    ObjectWriter(out).member("platform", r.platform).member("native", r.native).optional("wsl", r.wsl);
}

void write_json(std::string& out, const EnvConflict& r) {
    ObjectWriter(out)
        .member("varName", r.varName)
        .member("varValue", r.varValue)
        .member("sourceType", r.sourceType)
        .member("sourcePath", r.sourcePath);
}

// Same framing as the string list, but each element is written as a full object.
void write_json(std::string& out, const std::vector<EnvConflict>& list) {
    out.push_back('[');
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out.push_back(',');
        write_json(out, list[i]);
    }
    out.push_back(']');
}

void write_json(std::string& out, const InstallConfigResult& r) {
    ObjectWriter(out)
        .member("configPath", r.configPath)
        .optional("backupPath", r.backupPath)
        .member("apiBaseUrl", r.apiBaseUrl)
        .member("envPersistence", r.envPersistence);
}

void write_json(std::string& out, const RestoreResult& r) {
    ObjectWriter(out).member("restored", r.restored).member("configPath", r.configPath).optional("backupPath", r.backupPath);
}

// `sourceAppDir` goes through `member`, not `optional`, so the `std::optional` template writes
// either the text or null.
void write_json(std::string& out, const LocalizeResult& r) {
    ObjectWriter(out)
        .member("localized", r.localized)
        .member("patchRoot", r.patchRoot)
        .member("launcherPath", r.launcherPath)
        .member("sourceAppDir", r.sourceAppDir)  // null when absent: the page tests it for null
        .member("output", r.output);
}

// `verifyCode` appears only when the server supplied one.
void write_json(std::string& out, const VerificationCodeResult& r) {
    ObjectWriter(out)
        .member("message", r.message)
        .member("expiresInSeconds", r.expiresInSeconds)
        .optional("verifyCode", r.verifyCode);
}

void write_json(std::string& out, const UserProfile& r) {
    ObjectWriter(out)
        .member("userId", r.userId)
        .optional("username", r.username)
        .optional("email", r.email)
        .optional("phone", r.phone)
        .optional("accountName", r.accountName)
        .optional("lastLoginTime", r.lastLoginTime)
        .optional("lastLoginSource", r.lastLoginSource);
}

// Only `balance` and `currency` are always present; every other member depends on what was
// returned.
void write_json(std::string& out, const WalletBalance& r) {
    ObjectWriter(out)
        .member("balance", r.balance)
        .member("currency", r.currency)
        .optional("userId", r.userId)
        .optional("totalBalance", r.totalBalance)
        .optional("frozenBalance", r.frozenBalance)
        .optional("availableBalance", r.availableBalance)
        .optional("lifetimeSpent", r.lifetimeSpent)
        .optional("status", r.status)
        .optional("expiredTimeDeadline", r.expiredTimeDeadline);
}

void write_json(std::string& out, const ProviderDiscount& r) {
    ObjectWriter(out).optional("latestPct", r.latestPct).member("hasData", r.hasData).optional("generatedAt", r.generatedAt);
}

void write_json(std::string& out, const ModelDiscounts& r) {
    ObjectWriter(out).member("claude", r.claude).member("gpt", r.gpt).member("gemini", r.gemini);
}

// `status` and `errorCode` pass through the inline 16-bit overload, which widens them to 64-bit
// unsigned.
void write_json(std::string& out, const SmokeResult& r) {
    ObjectWriter(out)
        .member("ok", r.ok)
        .optional("status", r.status)
        .optional("errorCode", r.errorCode)
        .optional("errorType", r.errorType)
        .member("message", r.message);
}

// Keys follow the struct order, so `apiKey` always comes first and the optional credentials follow
// only when set.
void write_json(std::string& out, const LoginResult& r) {
    ObjectWriter(out)
        .member("apiKey", r.apiKey)
        .optional("authToken", r.authToken)
        .optional("userId", r.userId)
        .optional("username", r.username)
        .optional("keyId", r.keyId)
        .optional("billingMode", r.billingMode);
}

}  // namespace velto
