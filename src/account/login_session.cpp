/*
 * Keeps the signed-in account in one file in the application's data folder. Saving checks the
 * key's prefix, wraps the account, normalized site and current time in a version-1 record, seals
 * it and restricts the file to its owner. Loading reverses this and returns nothing for an absent
 * file, another version or another site. Clearing removes the file itself and refuses a directory
 * in its place.
 */
#include "account/login_session.hpp"

#include <cstdint>
#include <system_error>

#include "account/command_bodies.hpp"
#include "account/site_address.hpp"
#include "base/error.hpp"
#include "bridge/login_records.hpp"
#include "config/hosts.hpp"
#include "platform/data_dir.hpp"
#include "platform/files.hpp"

namespace velto::account {

namespace fs = std::filesystem;

fs::path login_session_path(const platform::Application& app) {
    const fs::path folder = app.data_dir();
    if (folder.empty()) throw Error("Could not locate app data dir: unknown path");
    return folder / "login-session.json";
}

void check_router_api_key(const LoginResult& account) {
    // compare with a prefix-length count also handles a shorter key: it then differs, and the call
    // throws.
    if (account.apiKey.compare(0, config::kServiceKeyPrefix.size(), config::kServiceKeyPrefix) != 0) {
        throw Error("Saved login session did not contain a RivuzEzeded API key.");
    }
}

namespace {

// A saved session is one small record (sealed, a little larger); anything near this is not one.
constexpr std::uint64_t kMaxSessionFileBytes = 1u << 20;

platform::DataProtection& protection_of(Services& services) {
    return *services.protection;
}

}  // namespace

std::optional<LoginResult> load_login_session_body(SiteUrlArgs args, Services& services) {
    const std::string site = normalize_site_url(args.siteUrl);
    const fs::path path = login_session_path(services.app);
    const std::optional<std::string> bytes = read_optional_file_bytes(path, kMaxSessionFileBytes, *services.files);
    if (!bytes) return std::nullopt;
    // A file that does not unseal is taken as it stands: the plain JSON form is read as well.
    const std::optional<std::string> opened = protection_of(services).unprotect(*bytes);
    PersistedLoginSession session;
    try {
        session = parse_login_session(opened ? *opened : *bytes);
    } catch (const Error& error) {
        throw Error(std::string("Saved login session was not valid JSON: ") + error.what());
    }
    // An unknown version and a session saved for another site both read as no session, not as an
    // error.
    if (session.version != 1) return std::nullopt;
    if (normalize_site_url(session.siteUrl) != site) return std::nullopt;
    // A record that parses but holds a key without the prefix throws rather than being dropped.
    check_router_api_key(session.account);
    return std::move(session.account);
}

void save_login_session_body(SaveLoginSessionArgs args, Services& services) {
    std::string site = normalize_site_url(args.siteUrl);
    check_router_api_key(args.account);
    const fs::path path = login_session_path(services.app);
    if (path.has_parent_path()) {
        if (const std::error_code ec = platform::create_private_dirs(path.parent_path()))
            throw Error("Could not create session dir: " + ec.message());
    }
    PersistedLoginSession session{1, std::move(site), std::move(args.account), unix_seconds_string(*services.clock)};
    std::string text;
    text.reserve(128);
    text += serialize_persisted_login_session(session);
    text += '\n';
    write_secret_file_creating_dirs(path, protection_of(services).protect(text), *services.files);
    // A file placed by hand keeps its mode through the write; ours is the owner's alone.
    std::error_code ec;
    // The error code is ignored, so a failed mode change leaves the saved session in place.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, ec);
}

void clear_login_session_body(NoArgs, Services& services) {
    const fs::path path = login_session_path(services.app);
    std::error_code ec;
    // symlink_status looks at the link itself, so a symlink at this path is removed, not what it
    // points to.
    const fs::file_status status = fs::symlink_status(path, ec);
    if (status.type() == fs::file_type::not_found) return;
    // A folder of that name is not ours to delete.
    if (!ec && fs::is_directory(status)) ec = std::make_error_code(std::errc::is_a_directory);
    if (!ec) fs::remove(path, ec);
    // A file removed between the check and the removal counts as cleared.
    if (ec && ec != std::errc::no_such_file_or_directory)
        throw Error("Could not remove login session " + path.string() + ": " + ec.message());
}

}  // namespace velto::account
