/*
 * Runs the self-update. The updater tries the endpoints in order and compares the first manifest
 * it can read with the running version. For a newer release it streams the package, under a size
 * cap, into a randomly named file in the private download folder. It then verifies the minisign
 * signature with the configured key and requires the signed comment to name exactly this version
 * and platform. Only then does it hand the file to the installer. DownloadedFile removes the file
 * however the call ends, and make_updater initialises libsodium before any updater can use it.
 */
#include "platform/updater.hpp"

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "base/ascii_text.hpp"
#include "base/error.hpp"
#include "platform/data_dir.hpp"
#include "platform/minisign.hpp"

namespace velto::platform {
namespace {

// Reads a whole reply body up to a cap.
class CappedBody final : public HttpReplyReader {
public:
    explicit CappedBody(std::uint64_t cap) : cap_(cap) {}
    void on_status(int) override {}
    // A declared length over the cap is refused before any body is read, and too_large records
    // why. With the default cap of 1048576, a declared 1048577 bytes fails here.
    bool accepts_declared_length(std::uint64_t bytes) override {
        too_large = bytes > cap_;
        return !too_large;
    }
    bool on_body(std::string_view chunk) override {
        // The check runs before appending, so text never exceeds the cap. For example, 1048000
        // bytes held plus a 1000-byte chunk gives 1049000, which stops the read.
        if (text.size() + chunk.size() > cap_) {
            too_large = true;
            return false;
        }
        text.append(chunk);
        return true;
    }
    std::string text;
    bool too_large = false;

private:
    std::uint64_t cap_;
};

// Streams a reply body into a file up to a cap; stops at the first write failure.
class FileBody final : public HttpReplyReader {
public:
    // Opening creates or truncates the file at once. If that fails, the errno text is kept and
    // on_body refuses every chunk.
    FileBody(const std::filesystem::path& path, std::uint64_t cap) : path_(path), out_(path, std::ios::binary), cap_(cap) {
        if (!out_) write_error = std::strerror(errno);
    }
    void on_status(int status) override { status_ = status; }
    // A package announced larger than the cap is refused before any of it is read.
    bool accepts_declared_length(std::uint64_t bytes) override {
        // Only a 200 reply is held to the cap. An error reply's length is accepted, so the status,
        // not the size, is what download reports.
        too_large = status_ == 200 && bytes > cap_;
        return !too_large;
    }
    bool on_body(std::string_view chunk) override {
        // status_ starts at 0, so a body arriving before any status is refused as well.
        if (status_ != 200 || write_error) return false;  // an error page is not a package
        if (written + chunk.size() > cap_) {
            too_large = true;
            return false;
        }
        out_.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        if (!out_) {
            write_error = std::strerror(errno);
            return false;
        }
        written += chunk.size();
        return true;
    }
    // Closing flushes buffered bytes, so a failure that shows only at close is caught here. An
    // earlier write error is kept as the reason.
    void finish() {
        out_.close();
        if (!out_ && !write_error) write_error = std::strerror(errno);
    }
    std::uint64_t written = 0;
    bool too_large = false;
    std::optional<std::string> write_error;

private:
    std::filesystem::path path_;
    std::ofstream out_;
    std::uint64_t cap_;
    int status_ = 0;
};

// The downloaded package, deleted when the operation ends, whatever its outcome.
class DownloadedFile {
public:
    // Owns the path, and its destructor removes the file, ignoring errors so that it never throws.
    explicit DownloadedFile(std::filesystem::path path) : path_(std::move(path)) {}
    ~DownloadedFile() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove(path_, ec);
    }
    // The moved-from object is left with an empty path, so the file is removed once, by the last
    // owner.
    DownloadedFile(DownloadedFile&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    DownloadedFile& operator=(DownloadedFile&&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A signed comment as a failure may quote it: on one line, and short.
std::string shown_comment(std::string_view comment) {
    // Keeps at most 80 characters, turns control characters and DEL into '?' and adds "..." when
    // the comment was cut. For example, "velto 0.1\nx" is shown as "velto 0.1?x".
    constexpr std::size_t kShown = 80;
    std::string shown;
    for (char c : comment.substr(0, kShown)) shown += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    if (comment.size() > kShown) shown += "...";
    return shown;
}

// Eight libsodium random bytes become 16 lowercase hex digits, high nibble first. A byte 0xa7 adds
// "a7", giving "package-<16 digits>.download".
std::string random_name() {
    unsigned char bytes[8];
    randombytes_buf(bytes, sizeof bytes);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string name = "package-";
    for (unsigned char b : bytes) {
        name += kDigits[b >> 4];
        name += kDigits[b & 0xF];
    }
    return name + ".download";
}

class StandardUpdater final : public Updater {
public:
    StandardUpdater(UpdaterSettings settings, std::shared_ptr<HttpClientFactory> http,
                    std::shared_ptr<PackageInstaller> installer)
        : settings_(std::move(settings)), http_(std::move(http)), installer_(std::move(installer)) {
        // A running version that cannot be parsed fails construction, so check always has a
        // version to compare.
        auto current = parse_semantic_version(settings_.current_version);
        if (!current) throw Error("The program's version \"" + settings_.current_version + "\" is not a semantic version");
        current_ = *current;
    }

    // Any Error from an endpoint, whether a refused scheme, a transport failure, a bad status, an
    // oversized body or a bad manifest, moves on to the next one. Only the last failure is
    // rethrown. A manifest that is read but not newer returns nothing without trying the rest.
    std::optional<Release> check() override {
        if (settings_.endpoints.empty()) throw Error("Update check failed: no update endpoint is configured");
        std::optional<Error> last;
        for (const std::string& endpoint : settings_.endpoints) {
            try {
                return release_from(fetch_manifest(endpoint));
            } catch (const Error& e) {
                last = e;
            }
        }
        throw *last;
    }

    void download_and_install(const Release& release) override {
        // The key is parsed first, so a bad configured key fails before anything is downloaded.
        MinisignPublicKey key = trusted_key();
        DownloadedFile file = download(release.package.url);
        std::string comment;
        try {
            comment = verify_minisign_file(file.path(), release.package.signature, key);
        } catch (const Error& e) {
            throw Error(std::string("Update package rejected: ") + e.what());
        }
        // The signed comment must match exactly. For release "0.2.0" on "linux-x86_64" that is
        // "velto 0.2.0 linux-x86_64", so a package signed for 0.1.9 is rejected even if its
        // signature is valid.
        const std::string expected = release_signature_comment(release.version, settings_.platform_key);
        if (comment != expected)
            throw Error("Update package rejected: its signature is for \"" + shown_comment(comment) + "\", not for \"" +
                        expected + "\"");
        // The file still exists during install and is removed when this method returns.
        installer_->install(file.path());
    }

private:
    MinisignPublicKey trusted_key() const {
        try {
            return parse_minisign_public_key_base64(settings_.public_key_base64);
        } catch (const Error& e) {
            throw Error(std::string("Update package rejected: ") + e.what());
        }
    }

    void require_allowed_scheme(const std::string& url, const char* what) const {
        // The prefix test ignores case. Plain http passes only when https_only is off, and any
        // other scheme or a relative address is refused.
        if (starts_with_ignoring_ascii_case(url, "https://")) return;
        if (!settings_.https_only && starts_with_ignoring_ascii_case(url, "http://")) return;
        throw Error(std::string(what) + " refused: only https addresses are allowed");
    }

    std::unique_ptr<HttpClient> client(const HttpLimits& limits) const {
        return http_->create(HttpClientSettings{"RivuzEzededDesktop/" + settings_.current_version, limits});
    }

    std::string fetch_manifest(const std::string& endpoint) const {
        require_allowed_scheme(endpoint, "Update check");
        CappedBody body(settings_.max_manifest_bytes);
        HttpExchange exchange;
        try {
            exchange = client(settings_.check_limits)->send(HttpRequest{"GET", endpoint, {{"Accept", "application/json"}}, {}}, body);
        } catch (const HttpError& e) {
            throw Error(std::string("Update check failed: ") + e.what());
        }
        // The status is checked before the size, so an error reply is reported by its status code.
        if (exchange.status != 200) throw Error("Update check failed with HTTP " + std::to_string(exchange.status));
        if (body.too_large)
            throw Error("Update manifest is larger than " + std::to_string(settings_.max_manifest_bytes) + " bytes");
        if (exchange.body_error) throw Error(std::string("Update check failed: ") + exchange.body_error->what());
        return std::move(body.text);
    }

    std::optional<Release> release_from(const std::string& text) const {
        ReleaseManifest manifest = parse_release_manifest(text, settings_.platform_key);
        // Same or older gives nothing by semantic precedence; a current "0.2.0-beta" still sees
        // "0.2.0" as newer. A missing package is an error only for a newer release.
        if (manifest.semver <= current_) return std::nullopt;
        if (!manifest.package)
            throw Error("Update manifest offers no package for " + settings_.platform_key);
        return Release{manifest.version, manifest.notes, std::move(manifest.raw), *manifest.package};
    }

    DownloadedFile download(const std::string& url) const {
        require_allowed_scheme(url, "Update download");
        if (std::error_code ec = create_private_dirs(settings_.download_dir))
            throw Error("Could not create " + settings_.download_dir.string() + ": " + ec.message());
        // The file is owned before FileBody creates it, so every throw below removes it.
        DownloadedFile file(settings_.download_dir / random_name());
        FileBody body(file.path(), settings_.max_package_bytes);
        HttpExchange exchange;
        try {
            exchange = client(settings_.download_limits)->send(HttpRequest{"GET", url, {}, {}}, body);
        } catch (const HttpError& e) {
            throw Error(std::string("Update download failed: ") + e.what());
        }
        // finish runs before the checks, so a failure at close counts as a write error.
        body.finish();
        if (exchange.status != 200) throw Error("Update download failed with HTTP " + std::to_string(exchange.status));
        if (body.too_large)
            throw Error("Update package is larger than the limit of " + std::to_string(settings_.max_package_bytes) +
                        " bytes");
        if (body.write_error) throw Error("Could not write " + file.path().string() + ": " + *body.write_error);
        if (exchange.body_error) throw Error(std::string("Update download failed: ") + exchange.body_error->what());
        return file;
    }

    UpdaterSettings settings_;
    SemanticVersion current_;
    std::shared_ptr<HttpClientFactory> http_;
    std::shared_ptr<PackageInstaller> installer_;
};

}  // namespace

std::string release_signature_comment(std::string_view version, std::string_view platform) {
    return "velto " + std::string(version) + " " + std::string(platform);
}

std::unique_ptr<Updater> make_updater(UpdaterSettings settings, std::shared_ptr<HttpClientFactory> http,
                                      std::shared_ptr<PackageInstaller> installer) {
    // A negative result means libsodium could not start. random_name and the signature check both
    // need it, so no updater is built without it.
    if (sodium_init() < 0) throw Error("Could not start the update facility: libsodium failed to initialise");
    return std::make_unique<StandardUpdater>(std::move(settings), std::move(http), std::move(installer));
}

}  // namespace velto::platform
