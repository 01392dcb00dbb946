/*
 * Plain aggregates with no behaviour of their own. The argument records hold what the page sends
 * and the decoded-input records hold each command's arguments, with `OptionsArgs` wrapping one
 * argument record under `options`. The result records are turned into compact JSON by the
 * `write_json` overloads, which read each member directly. `LoginResult` and
 * `PersistedLoginSession` also compare by value, so a whole stored session can be checked against
 * another in one step.
 */
#pragma once
// The plain records that travel between the page and the command bodies. Member names are the JSON
// keys; member order is the order of the array form (arguments) and of the written text (results).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velto {

using OptText = std::optional<std::string>;

// ---- Argument records (the page's `options`) ----

// The agent an InstallOptions without `agentId` configures (the Codex desktop app).
constexpr const char* default_agent_id() { return "codex-desktop"; }

struct InstallOptions {
    // A record built without `agentId` gets the default from `default_agent_id()`, so this member
    // is never empty unless a caller sets it so.
    std::string agentId = default_agent_id();
    std::string target;
    std::string siteUrl;
    std::string apiKey;
    std::string model;
};

struct AuthenticatedRouterOptions {
    std::string siteUrl;
    // Either credential may be absent, so a body has to check both before it uses one.
    OptText authToken;
    OptText apiKey;
};

struct SmokeOptions {
    std::string apiBaseUrl;
    std::string apiKey;
    std::string model;
};

struct OpenSitePageOptions {
    std::string siteUrl;
    std::string path;
    OptText authToken;
    OptText userId;
    OptText username;
};

struct SendVerificationCodeOptions {
    std::string siteUrl;
    std::string loginMethod;
    std::string identifier;
    OptText countryCode;
};

struct VerificationCodeLoginOptions {
    std::string siteUrl;
    std::string loginMethod;
    std::string identifier;
    OptText countryCode;
    std::string verifyCode;
    OptText inviteCode;
};

// ---- The signed-in account and the login-session file ----

struct LoginResult {
    std::string apiKey;
    OptText authToken;
    OptText userId;
    OptText username;
    OptText keyId;
    OptText billingMode;

    // The defaulted comparison checks every member in declaration order; two absent optionals
    // count as equal, while absent and present never do.
    bool operator==(const LoginResult&) const = default;
};

struct PersistedLoginSession {
    // A default-built session carries 1; the field is a single byte, so it holds at most 255.
    std::uint8_t version = 1;
    std::string siteUrl;
    LoginResult account;
    std::string savedAt;  // whole seconds since 1970, decimal

    bool operator==(const PersistedLoginSession&) const = default;
};

// ---- Result records ----

struct InstallResult {
    bool installed = false;
    bool installedByInstaller = false;
    bool requiresManualAction = false;
    std::string message;
    OptText downloadUrl;
    OptText fallbackDownloadUrl;
    std::vector<std::string> actions;
};

struct AgentDetection {
    std::string platform;
    std::string agentId;
    std::string agentName;
    bool available = false;
    bool cliInstalled = false;
    bool desktopInstalled = false;
    bool configExists = false;
    std::string configPath;
    std::vector<std::string> evidence;
};

struct CodexNativeDetection {
    bool available = false;
    bool cliInstalled = false;
    bool desktopInstalled = false;
    bool configExists = false;
    std::string configPath;
    std::vector<std::string> evidence;
};

struct WslDetection {
    bool available = false;
    OptText home;
    OptText configPath;
    std::vector<std::string> evidence;
};

struct CodexDetection {
    std::string platform;
    CodexNativeDetection native;
    // When absent, the writer leaves out the whole `wsl` member instead of writing null.
    std::optional<WslDetection> wsl;
};

struct EnvConflict {
    std::string varName;
    std::string varValue;
    std::string sourceType;
    std::string sourcePath;
};

struct InstallConfigResult {
    std::string configPath;
    OptText backupPath;
    std::string apiBaseUrl;
    std::vector<std::string> envPersistence;
};

struct RestoreResult {
    bool restored = false;
    std::string configPath;
    OptText backupPath;
};

struct LocalizeResult {
    bool localized = false;
    std::string patchRoot;
    std::string launcherPath;
    OptText sourceAppDir;  // written as null when absent
    std::vector<std::string> output;
};

struct VerificationCodeResult {
    std::string message;
    // Unsigned, so the writer prints it as a plain non-negative integer through its 64-bit
    // overload.
    std::uint64_t expiresInSeconds = 0;
    OptText verifyCode;
};

struct UserProfile {
    std::string userId;
    OptText username;
    OptText email;
    OptText phone;
    OptText accountName;
    // Signed 64-bit, so a negative time is written with its minus sign.
    std::optional<std::int64_t> lastLoginTime;
    OptText lastLoginSource;
};

struct WalletBalance {
    // Always written, even at 0; a non-finite balance comes out as null.
    double balance = 0;
    std::string currency;
    OptText userId;
    std::optional<double> totalBalance;
    std::optional<double> frozenBalance;
    std::optional<double> availableBalance;
    std::optional<double> lifetimeSpent;
    OptText status;
    std::optional<std::int64_t> expiredTimeDeadline;
};

struct ProviderDiscount {
    // The percentage can be absent while `hasData` is still a separate flag, so the page reads
    // them independently.
    std::optional<double> latestPct;
    bool hasData = false;
    OptText generatedAt;
};

struct ModelDiscounts {
    ProviderDiscount claude;
    ProviderDiscount gpt;
    ProviderDiscount gemini;
};

struct SmokeResult {
    bool ok = false;
    // Both 16-bit codes are widened to 64-bit unsigned when written, so 404 prints as 404.
    std::optional<std::uint16_t> status;
    std::optional<std::uint16_t> errorCode;
    OptText errorType;
    std::string message;
};

// ---- Decoded inputs of the commands (one per argument shape) ----

struct NoArgs {};
struct AgentIdArgs {
    std::string agentId;
};
struct RestoreAgentConfigArgs {
    std::string agentId;
    OptText target;
};
struct LoginWithRouterArgs {
    std::string siteUrl;
    // Absent means no timeout was given, which is different from a timeout of 0.
    std::optional<std::uint64_t> timeoutMs;
    OptText authProvider;
    OptText inviteCode;
};
struct UrlArgs {
    std::string url;
};
struct TelemetryArgs {
    std::string siteUrl;
    nlohmann::json payload;  // any JSON value, null included
};
struct SiteUrlArgs {
    std::string siteUrl;
};
struct SaveLoginSessionArgs {
    std::string siteUrl;
    LoginResult account;
};
// A command whose one argument is the page's `options` object decodes into this, with `Record` one
// of the argument records above.
template <class Record>
struct OptionsArgs {
    Record options;
};

}  // namespace velto
