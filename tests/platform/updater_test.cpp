// The self-update facility against a loopback manifest and package server, with key pairs made by
// minisign at test time: which manifests offer a release, and every way a package is refused.
#include "platform/updater.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/error.hpp"
#include "platform/minisign.hpp"
#include "support/fake_service.hpp"
#include "support/file_io.hpp"
#include "support/minisign_keys.hpp"
#include "support/failure_text.hpp"
#include "support/temp_folder.hpp"

namespace velto::platform {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using velto::test::failure_of;
using velto::test::MinisignKeys;
using velto::test::read_file;
using velto::test::TempFolder;
using velto::test::write_file;

// The trusted comment of a good signature for the release the tests offer.
const std::string kSigned = "velto 0.2.0 test-platform";

// Stands in for the real installer. It reads the package file's bytes at the moment install is
// called and records them, so tests can count installs and compare contents after the download is
// gone.
class RecordingInstaller final : public PackageInstaller {
public:
    void install(const std::filesystem::path& package) override { installed.push_back(read_file(package)); }
    std::vector<std::string> installed;
};

class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Key pairs and signatures are made by the minisign tool at run time, so without it the
        // fixture cannot build any case and the test is skipped.
        if (!MinisignKeys::tool_available()) GTEST_SKIP() << "minisign is not installed (scripts/install-deps.sh installs it)";
        keys_ = std::make_unique<MinisignKeys>();
        using namespace std::string_literals;
        // The separate "\x7f" literal ends the hex escape, which would otherwise swallow the
        // following E. The s suffix keeps the embedded NUL and the bytes after it. The package is
        // 23 + 100000 = 100023 bytes long.
        package_ = "\x7f" "ELF the new program\0\x01\x02"s + std::string(100000, 'x');
        write_file(folder_ / "package", package_);
    }

    // Each call builds fresh settings aimed at the loopback server. The current version is 0.1.3,
    // which the version cases compare against, and the download folder lies inside the test's
    // temporary folder.
    UpdaterSettings settings() const {
        UpdaterSettings s;
        s.endpoints = {server_.origin() + "/latest.json"};
        s.public_key_base64 = keys_->public_key_base64();
        s.current_version = "0.1.3";
        s.download_dir = folder_ / "data" / "updates";
        s.platform_key = "test-platform";
        s.https_only = false;  // the loopback server speaks plain http
        return s;
    }

    // Every updater made in a test shares installer_, so installs from any of them land in the
    // same record.
    std::unique_ptr<Updater> updater(UpdaterSettings s) {
        return make_updater(std::move(s), make_http_client_factory(), installer_);
    }
    std::unique_ptr<Updater> updater() { return updater(settings()); }

    // The manifest shape the updater reads: a version, notes, an update mode and one package entry
    // keyed by platform key, whose url points back at this server.
    json manifest(const std::string& version, const std::string& signature) const {
        return {{"version", version},
                {"notes", "Faster start"},
                {"desktop_update", {{"mode", "prompt"}}},
                {"packages", {{"test-platform", {{"url", server_.origin() + "/package"}, {"signature", signature}}}}}};
    }

    // Serves a manifest for `version` whose package is `served`, signed as `signature`.
    void offer(const std::string& version, const std::string& signature, const std::string& served) {
        server_.on("GET", "/latest.json", test::ScriptedReply::json(200, manifest(version, signature)));
        server_.on("GET", "/package", test::ScriptedReply::text(200, served, "application/octet-stream"));
    }

    // A check that offers nothing fails the test through the non-fatal EXPECT but still returns an
    // empty Release, so the caller runs on to its own expectation.
    Release checked_release() {
        std::optional<Release> release = updater()->check();
        EXPECT_TRUE(release.has_value());
        return release.value_or(Release{});
    }

    // A folder that was never made counts as empty. The error_code form of is_empty yields false
    // instead of throwing when the folder cannot be read.
    bool download_folder_is_empty() const {
        std::error_code ec;
        return !std::filesystem::exists(folder_ / "data" / "updates") ||
               std::filesystem::is_empty(folder_ / "data" / "updates", ec);
    }

    TempFolder folder_;
    test::FakeService server_;
    std::unique_ptr<MinisignKeys> keys_;
    std::shared_ptr<RecordingInstaller> installer_ = std::make_shared<RecordingInstaller>();
    std::string package_;
};

TEST_F(UpdaterTest, OnlyAVersionNewerThanTheProgramsOwnIsARelease) {
    struct Case {
        std::string offered;
        bool release;
    };
    // Versions compare in semantic-version order against 0.1.3. Parts compare as numbers, so
    // 0.1.10 is newer. 0.1.3-rc.1 is a pre-release and ranks below 0.1.3. Build metadata is
    // ignored, so 0.1.3+other-build equals the current version and is no release. 0.2.0-beta.1
    // still beats 0.1.3 on its minor part.
    for (const Case& c : std::vector<Case>{{"0.1.4", true},
                                           {"0.2.0-beta.1", true},
                                           {"1.0.0+build.7", true},
                                           {"0.1.10", true},
                                           {"0.1.3", false},
                                           {"0.1.3+other-build", false},
                                           {"0.1.3-rc.1", false},
                                           {"0.1.2", false},
                                           {"0.0.9", false}}) {
        // check only reads the manifest, so the signature text is never verified here and any
        // placeholder will do.
        offer(c.offered, "unused", package_);
        std::optional<Release> release = updater()->check();
        EXPECT_EQ(release.has_value(), c.release) << c.offered;
        if (release) {
            EXPECT_EQ(release->version, c.offered);
            EXPECT_EQ(release->notes, "Faster start");
            EXPECT_EQ(release->raw, manifest(c.offered, "unused"));  // the page reads its own members from here
            EXPECT_EQ(release->package.url, server_.origin() + "/package");
        }
    }
    // The check asks for the manifest and nothing else.
    for (const auto& request : server_.requests()) EXPECT_EQ(request.path, "/latest.json");
}

TEST_F(UpdaterTest, AManifestThatCannotBeHadOrReadIsAClearFailure) {
    struct Case {
        std::string name;
        test::ScriptedReply reply;
        std::string failure;
    };
    // Both manifests start from a valid newer one and lose a single member, so each failure is
    // caused by that member alone.
    json no_package = manifest("0.2.0", "sig");
    no_package["packages"].erase("test-platform");
    json bad_entry = manifest("0.2.0", "sig");
    bad_entry["packages"]["test-platform"].erase("url");
    // One hundred opening brackets followed by one hundred closing ones are valid JSON, so the
    // failure must come from a nesting limit and not from a syntax error.
    std::string deep = std::string(100, '[') + std::string(100, ']');
    std::vector<Case> cases = {
        {"not JSON", test::ScriptedReply::text(200, "<html>gateway</html>", "text/html"),
         "Update manifest is not valid JSON: syntax error at byte 1"},
        {"not an object", test::ScriptedReply::json(200, json::array({1})), "Update manifest is not a JSON object"},
        {"no version", test::ScriptedReply::json(200, {{"notes", "x"}}), "Update manifest has no valid \"version\""},
        {"bad version", test::ScriptedReply::json(200, {{"version", "v1.2"}}),
         "Update manifest's version \"v1.2\" is not a semantic version"},
        {"notes not text", test::ScriptedReply::json(200, {{"version", "0.2.0"}, {"notes", 5}}),
         "Update manifest's \"notes\" is not a text"},
        {"newer without our package", test::ScriptedReply::json(200, no_package),
         "Update manifest offers no package for test-platform"},
        {"package without url", test::ScriptedReply::json(200, bad_entry),
         "Update manifest's package for test-platform has no valid \"url\""},
        {"nested too deeply", test::ScriptedReply::text(200, deep, "application/json"),
         "Update manifest is nested too deeply"},
        {"HTTP error", test::ScriptedReply::json(503, {{"version", "9.9.9"}}), "Update check failed with HTTP 503"},
        {"redirect not followed", [] {
             // The Location points at another address; the expected text is the 302 itself, so the
             // updater reports the redirect instead of going there.
             auto r = test::ScriptedReply::text(302, "");
             r.headers = {{"Location", "http://127.0.0.1:1/elsewhere.json"}};
             return r;
         }(), "Update check failed with HTTP 302"},
    };
    for (const Case& c : cases) {
        server_.on("GET", "/latest.json", c.reply);
        EXPECT_EQ(failure_of([&] { updater()->check(); }), c.failure) << c.name;
    }

    UpdaterSettings small = settings();
    small.max_manifest_bytes = 100;
    // Under a 100-byte cap, a manifest whose signature alone is 200 characters cannot fit, so the
    // size failure is reported before any version or package check.
    server_.on("GET", "/latest.json", test::ScriptedReply::json(200, manifest("0.2.0", std::string(200, 's'))));
    EXPECT_EQ(failure_of([&] { updater(small)->check(); }), "Update manifest is larger than 100 bytes");
}

TEST_F(UpdaterTest, AServerThatIsDownOrAnAddressThatIsNotHttpsFailsTheCheck) {
    UpdaterSettings down = settings();
    {
        // The service is destroyed when this block closes; only its origin is kept, so the check
        // is sent to an address that no longer serves anything.
        test::FakeService gone;
        down.endpoints = {gone.origin() + "/latest.json"};
    }
    EXPECT_THAT(failure_of([&] { updater(down)->check(); }), StartsWith("Update check failed: "));

    UpdaterSettings production = settings();
    production.https_only = true;
    EXPECT_EQ(failure_of([&] { updater(production)->check(); }), "Update check refused: only https addresses are allowed");
    offer("0.2.0", keys_->sign(folder_ / "package", kSigned), package_);
    Release release = checked_release();
    EXPECT_EQ(failure_of([&] { updater(production)->download_and_install(release); }),
              "Update download refused: only https addresses are allowed");
    EXPECT_TRUE(installer_->installed.empty());
    // The one request counted is the manifest fetched by checked_release, so neither the refused
    // production check nor the refused download reached the server.
    EXPECT_TRUE(server_.requests().size() == 1) << "the package must not be fetched over http";
}

TEST_F(UpdaterTest, AVerifiedPackageIsInstalledInBothSignatureFormsAndTheDownloadIsGoneAfterwards) {
    // Runs once with the default signature form and once with the legacy form. Clearing the record
    // at the end of each round lets each round expect exactly one install.
    for (bool legacy : {false, true}) {
        offer("0.2.0", keys_->sign(folder_ / "package", kSigned, legacy), package_);
        updater()->download_and_install(checked_release());
        ASSERT_EQ(installer_->installed.size(), 1u) << "legacy " << legacy;
        EXPECT_EQ(installer_->installed.back(), package_);
        EXPECT_TRUE(download_folder_is_empty());
        installer_->installed.clear();
    }
    // The download folder holds keys' neighbours: it is private to the user.
    auto perms = std::filesystem::status(folder_ / "data" / "updates").permissions();
    // Masking with perms::all keeps only the permission bits, which must be owner read, write and
    // execute with nothing for group or others.
    EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_all);
}

TEST_F(UpdaterTest, EveryBadPackageIsRefusedDeletedAndNeverInstalled) {
    MinisignKeys other;
    write_file(folder_ / "other", "another file");
    std::string good = keys_->sign(folder_ / "package", kSigned);
    std::string comment_edited = good;
    // The 11 characters replaced are "velto 0.2.0", so only the version inside the trusted comment
    // changes while the global signature stays as it was made.
    comment_edited.replace(comment_edited.find("velto 0.2.0"), 11, "velto 0.2.1");

    std::string tampered = package_;
    // Flipping the lowest bit of the middle byte changes the package by a single bit and keeps its
    // length.
    tampered[tampered.size() / 2] ^= 1;

    struct Case {
        std::string name, signature, served, failure;
    };
    // Every case offers a valid 0.2.0 manifest and changes only the signature or the bytes served,
    // so each failure text comes from verifying the package.
    std::vector<Case> cases = {
        {"signature of another file", keys_->sign(folder_ / "other", kSigned), package_,
         "Update package rejected: its signature does not match the package"},
        {"legacy signature of another file", keys_->sign(folder_ / "other", kSigned, true), package_,
         "Update package rejected: its signature does not match the package"},
        {"tampered package", good, tampered, "Update package rejected: its signature does not match the package"},
        {"truncated package served whole", good, package_.substr(0, package_.size() - 1),
         "Update package rejected: its signature does not match the package"},
        {"trusted comment changed", comment_edited, package_,
         "Update package rejected: the signature's trusted comment does not match its global signature"},
        {"not a signature", "hello", package_, "Update package rejected: the signature is not a minisign signature"},
        {"another key", other.sign(folder_ / "package", kSigned), package_,
         "Update package rejected: it was signed with key " +
             key_id_text(parse_minisign_public_key(other.public_key_file()).key_id) + ", not with the update key " +
             key_id_text(parse_minisign_public_key(keys_->public_key_file()).key_id)},
    };
    for (const Case& c : cases) {
        offer("0.2.0", c.signature, c.served);
        EXPECT_EQ(failure_of([&] { updater()->download_and_install(checked_release()); }), c.failure) << c.name;
        // After each refusal, nothing may be installed and no downloaded file may remain in the
        // download folder.
        EXPECT_TRUE(installer_->installed.empty()) << c.name;
        EXPECT_TRUE(download_folder_is_empty()) << c.name;
    }
}

TEST_F(UpdaterTest, ADownloadThatBreaksOffIsTooLargeOrIsAnErrorPageIsRefused) {
    std::string signature = keys_->sign(folder_ / "package", kSigned);
    test::ScriptedReply truncated;
    truncated.content_type = "application/octet-stream";
    // The reply carries only the first 5000 bytes of the package before the connection is dropped,
    // so the body ends short.
    truncated.chunks = {{package_.substr(0, 5000), std::chrono::milliseconds(0), ""}};
    truncated.drop_after_chunks = true;

    struct Case {
        std::string name;
        test::ScriptedReply reply;
        std::uint64_t cap;
        std::string failure;
    };
    // 1 << 20 is 1048576 bytes, above the 100023-byte package, so only the case with the 4096-byte
    // cap fails on size; the others fail on the transport or the status.
    std::vector<Case> cases = {
        {"connection dropped mid-body", truncated, 1 << 20, "Update download failed: "},
        {"larger than the cap", test::ScriptedReply::text(200, package_, "application/octet-stream"), 4096,
         "Update package is larger than the limit of 4096 bytes"},
        {"not found", test::ScriptedReply::text(404, "no such package"), 1 << 20, "Update download failed with HTTP 404"},
    };
    for (const Case& c : cases) {
        server_.on("GET", "/latest.json", test::ScriptedReply::json(200, manifest("0.2.0", signature)));
        server_.on("GET", "/package", c.reply);
        UpdaterSettings s = settings();
        s.max_package_bytes = c.cap;
        Release release = checked_release();
        // StartsWith is used because the dropped-connection text continues with transport detail
        // that is not fixed here.
        EXPECT_THAT(failure_of([&] { updater(s)->download_and_install(release); }), StartsWith(c.failure)) << c.name;
        EXPECT_TRUE(installer_->installed.empty()) << c.name;
        EXPECT_TRUE(download_folder_is_empty()) << c.name;
    }
}

// The signed comment binds the package to the manifest entry: a signature made for another release
// (an older version offered as the newer one, another platform, or no release at all) is refused.
TEST_F(UpdaterTest, APackageSignedForAnotherReleaseIsRefused) {
    struct Case {
        std::string comment, shown;
    };
    // This comment is 26 + 100 = 126 characters, over 80, so the failure shows its first 80
    // characters followed by "...".
    const std::string long_comment = "velto 0.2.0 test-platform " + std::string(100, 'x');
    // The shown texts show that the comparison is exact: capitals, a doubled space, a missing or
    // extra word, another name or another platform all fail. The tab is shown as "?" in the
    // message.
    std::vector<Case> cases = {
        {"velto 0.0.1 test-platform", "velto 0.0.1 test-platform"},
        {"velto 0.0.1", "velto 0.0.1"},
        {"velto 0.2.0", "velto 0.2.0"},
        {"velto 0.2.0 linux-x86_64", "velto 0.2.0 linux-x86_64"},
        {"velto 0.2.0 test-platform extra", "velto 0.2.0 test-platform extra"},
        {"Velto 0.2.0 test-platform", "Velto 0.2.0 test-platform"},
        {"velto  0.2.0 test-platform", "velto  0.2.0 test-platform"},
        {"other 0.2.0 test-platform", "other 0.2.0 test-platform"},
        {"timestamp:0\tfile:package", "timestamp:0?file:package"},
        {long_comment, long_comment.substr(0, 80) + "..."},
    };
    for (const Case& c : cases) {
        offer("0.2.0", keys_->sign(folder_ / "package", c.comment), package_);
        EXPECT_EQ(failure_of([&] { updater()->download_and_install(checked_release()); }),
                  "Update package rejected: its signature is for \"" + c.shown +
                      "\", not for \"velto 0.2.0 test-platform\"")
            << c.comment;
        EXPECT_TRUE(installer_->installed.empty()) << c.comment;
        EXPECT_TRUE(download_folder_is_empty()) << c.comment;
    }
    // The version is the manifest's text: one with build metadata is signed with it.
    offer("0.2.0+build.7", keys_->sign(folder_ / "package", kSigned), package_);
    EXPECT_EQ(failure_of([&] { updater()->download_and_install(checked_release()); }),
              "Update package rejected: its signature is for \"velto 0.2.0 test-platform\", not for \"velto "
              "0.2.0+build.7 test-platform\"");
    offer("0.2.0+build.7", keys_->sign(folder_ / "package", "velto 0.2.0+build.7 test-platform"), package_);
    updater()->download_and_install(checked_release());
    EXPECT_EQ(installer_->installed.size(), 1u);
}

// Answers every request with a head that declares `declared` bytes of body, then sends none of it.
class HeadOnlyServer {
public:
    // The address port is left at zero, so the system picks a free loopback port, which
    // getsockname then reads back for origin().
    explicit HeadOnlyServer(std::uint64_t declared) : declared_(declared) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        listen(listener_, 8);
        // The destructor closes the pipe's write end; that makes the read end readable, which
        // wakes the poll in serve so the thread can be joined.
        if (pipe2(stop_, O_CLOEXEC) != 0) ADD_FAILURE() << "no pipe";
        thread_ = std::thread([this] { serve(); });
    }
    // The stop signal comes first so serve returns; only after the join are the held peers and the
    // listener closed, since the thread no longer touches them.
    ~HeadOnlyServer() {
        ::close(stop_[1]);
        thread_.join();
        for (int fd : held_) ::close(fd);
        ::close(stop_[0]);
        ::close(listener_);
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    void serve() {
        for (;;) {
            pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            // A timeout of -1 blocks until a connection or the stop signal arrives; an interrupted
            // poll is simply retried.
            if (poll(fds, 2, -1) < 0 && errno == EINTR) continue;
            // The stop check comes before accept, so a stop wins even when a connection is waiting
            // too.
            if (fds[1].revents) return;
            int peer = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) continue;
            std::string request;
            char buffer[4096];
            // Reads until the blank line that ends the request head, or until the peer closes or
            // fails; any request body is ignored.
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = recv(peer, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                               std::to_string(declared_) + "\r\n\r\n";
            (void)!send(peer, head.data(), head.size(), MSG_NOSIGNAL);
            // Keeping the socket open leaves the client waiting for a declared body that never
            // arrives, so only a refusal based on the head can end the request.
            held_.push_back(peer);  // the body never comes
        }
    }

    std::uint64_t declared_;
    int listener_ = -1;
    int port_ = 0;
    int stop_[2] = {-1, -1};
    std::vector<int> held_;
    std::thread thread_;
};

// A reply that announces more than the cap is refused on its head: waiting for a body that would only
// be thrown away (or never comes) is not needed. Exactly the cap is still taken.
TEST_F(UpdaterTest, ADeclaredLengthOverTheCapIsRefusedBeforeTheBodyIsRead) {
    UpdaterSettings s = settings();
    s.max_manifest_bytes = 100;
    s.max_package_bytes = 4096;
    // Both limits are long enough that a client waiting for the missing body would stall, so a
    // quick failure shows the head alone decided.
    s.check_limits.total = s.download_limits.total = std::chrono::seconds(60);

    // 101 is one byte over the 100-byte manifest cap, just as 4097 below is one over the 4096-byte
    // package cap.
    HeadOnlyServer huge_manifest(101);
    UpdaterSettings manifest_settings = s;
    manifest_settings.endpoints = {huge_manifest.origin() + "/latest.json"};
    EXPECT_EQ(failure_of([&] { updater(manifest_settings)->check(); }), "Update manifest is larger than 100 bytes");

    HeadOnlyServer huge_package(4097);
    json entry = manifest("0.2.0", keys_->sign(folder_ / "package", kSigned));
    entry["packages"]["test-platform"]["url"] = huge_package.origin() + "/package";
    server_.on("GET", "/latest.json", test::ScriptedReply::json(200, entry));
    Release release = checked_release();
    EXPECT_EQ(failure_of([&] { updater(s)->download_and_install(release); }),
              "Update package is larger than the limit of 4096 bytes");
    EXPECT_TRUE(installer_->installed.empty());
    EXPECT_TRUE(download_folder_is_empty());

    offer("0.2.0", keys_->sign(folder_ / "package", kSigned), package_);
    // A cap equal to the package's exact size, 100023 bytes, shows that a package exactly at the
    // cap is accepted.
    s.max_package_bytes = package_.size();
    updater(s)->download_and_install(checked_release());
    EXPECT_EQ(installer_->installed.size(), 1u);
}

TEST_F(UpdaterTest, ABadCompiledInKeyOrVersionIsNamedPlainly) {
    UpdaterSettings s = settings();
    s.public_key_base64 = "bm90IGEga2V5";  // "not a key"
    offer("0.2.0", keys_->sign(folder_ / "package", kSigned), package_);
    // The release comes from the default, valid settings; only the download runs with the bad key.
    Release release = checked_release();
    EXPECT_EQ(failure_of([&] { updater(s)->download_and_install(release); }),
              "Update package rejected: the update key is not a minisign public key");
    EXPECT_TRUE(server_.requests().size() == 1) << "nothing is downloaded without a key to check it";

    s = settings();
    s.current_version = "0.1";
    // "0.1" has no patch part, so building the updater throws before any check is made.
    EXPECT_EQ(failure_of([&] { updater(s); }), "The program's version \"0.1\" is not a semantic version");
}

}  // namespace
}  // namespace velto::platform
