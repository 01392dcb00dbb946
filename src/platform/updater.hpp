#pragma once
// The self-update facility: reads the release manifest from the configured endpoint, downloads the
// package of a newer release into the data folder, checks its minisign signature against the
// compiled-in key and hands only a verified package to the platform's installer. On Linux the package
// is the program's new executable and installing returns (the page then offers a restart); on
// Windows it is an installer started in passive mode, and the program ends with exit code 0.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/http_client.hpp"
#include "platform/release_manifest.hpp"

namespace velto::platform {

struct UpdaterSettings {
    std::vector<std::string> endpoints;  // tried in order; the first that answers a manifest decides
    std::string public_key_base64;       // base64 of a minisign public-key file
    std::string current_version;         // the running program's semantic version
    std::filesystem::path download_dir;  // packages are downloaded here (created private)
    std::string platform_key = std::string(kUpdatePlatform);
    std::uint64_t max_manifest_bytes = 1 << 20;
    std::uint64_t max_package_bytes = std::uint64_t{256} << 20;
    // Production refuses plain http for the manifest and the package; only builds made for tests
    // turn this off, for their loopback server.
    bool https_only = true;
    HttpLimits check_limits{std::chrono::milliseconds(8000), std::chrono::milliseconds(20000)};
    HttpLimits download_limits{std::chrono::milliseconds(8000), std::chrono::milliseconds(600000)};
};

struct Release {
    std::string version;
    std::string notes;
    nlohmann::json raw;  // the manifest as served
    ReleasePackage package;
};

// Puts a verified package in place. Throws velto::Error when it cannot.
class PackageInstaller {
public:
    virtual ~PackageInstaller() = default;
    virtual void install(const std::filesystem::path& verified_package) = 0;
};

class Updater {
public:
    virtual ~Updater() = default;
    // A release newer than the running version, or nothing when the manifest offers the same or an
    // older one. Throws velto::Error with a one-line reason when the manifest cannot be had or read.
    virtual std::optional<Release> check() = 0;
    // Downloads, verifies and installs. A package that fails any check is deleted and the failure
    // says why in one line; nothing unverified reaches the installer.
    virtual void download_and_install(const Release& release) = 0;
};

std::unique_ptr<Updater> make_updater(UpdaterSettings settings, std::shared_ptr<HttpClientFactory> http,
                                      std::shared_ptr<PackageInstaller> installer);

struct InstallerSettings {
    std::filesystem::path running_executable;  // as it was when the program started
    std::string windows_install_mode;          // "passive": the installer shows progress, asks nothing
    // Windows: the program that installs the package; empty for the system's own installer (tests
    // put a recording stand-in here).
    std::filesystem::path windows_installer{};
};

// The trusted comment that the signature of a release's package carries, in exactly this form:
// "velto <version> <platform>", e.g. "velto 0.2.0 linux-x86_64". The comment is signed, so it binds the
// package to the manifest entry that offers it: an older signed release cannot be passed off as the
// version or platform that a manifest announces.
std::string release_signature_comment(std::string_view version, std::string_view platform);

// The platform's installer. On Linux it replaces the running executable atomically (same folder,
// mode kept) and returns. On Windows it starts the package, an installer, in the configured mode,
// marked as an update and asked to start the program again, and ends the program with exit code 0.
std::shared_ptr<PackageInstaller> make_platform_installer(InstallerSettings settings);

// The HTTP client of the manifest and package downloads. On Windows it checks server certificates
// against the system's trust store; elsewhere it is the platform's ordinary client.
std::unique_ptr<HttpClientFactory> make_update_http_client_factory();

// The running program's executable file, as it was when the program started.
std::filesystem::path running_executable_path();

}  // namespace velto::platform
