/*
 * Checks the login-session commands against a real temporary data folder. save seals the pretty
 * JSON record with the folder's data protection and writes it owner-only. load unseals and parses
 * the record, returning the account only when the normalised site matches, and clear removes the
 * file. The fixture wires a fixed clock, a default executor and data protection into FakeServices,
 * and its helpers call the command bodies directly; the last test reaches the same bodies through
 * the command table.
 */
#include "account/login_session.hpp"

#include <sys/stat.h>

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge/executor.hpp"
#include "bridge/login_records.hpp"
#include "shell/command_table.hpp"
#include "support/fake_services.hpp"
#include "support/file_io.hpp"
#include "support/fixed_environment.hpp"
#include "support/temp_folder.hpp"

namespace velto::account {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

using test::read_file;
using test::write_file;

unsigned mode_of(const fs::path& path) {
    // Only the permission bits are returned; a failed stat is recorded as a test failure and
    // yields 0 from the zeroed struct.
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

const LoginResult kAccount{"sk-velto-0123456789", "session-token-1", "u-42", "小明", "key-9", "wallet_payg"};

// The pretty text the save writes, unsealed.
std::string plain_text(std::string_view version, const std::string& site, const std::string& api_key) {
    // Built by hand so the version, site and key can hold values that save would refuse. savedAt
    // is the fixed clock's time, and the final line feed matches what save writes.
    return "{\n  \"version\": " + std::string(version) + ",\n  \"siteUrl\": \"" + site +
           "\",\n  \"account\": {\n    \"apiKey\": \"" + api_key + "\",\n    \"userId\": \"u-1\"\n  },\n"
           "  \"savedAt\": \"1700000000\"\n}\n";
}

class LoginSessionTest : public ::testing::Test {
protected:
    std::optional<LoginResult> load(const std::string& site) { return load_login_session_body({site}, services); }
    void save(const std::string& site, const LoginResult& account) { save_login_session_body({site, account}, services); }
    void clear() { clear_login_session_body({}, services); }
    template <class F>
    std::string failure(F&& run) {
        try {
            run();
        } catch (const Error& error) {
            return error.what();
        }
        return "no failure";
    }

    test::TempFolder temp;
    // The data folder sits under share and does not exist yet, so the first save must create the
    // path, ending with mode 0700.
    fs::path data = temp / "share" / "diz.ereveriv.uzaruvudiro";
    fs::path file = data / "login-session.json";
    test::WindowlessApp app{data};
    std::shared_ptr<test::FixedClock> clock = std::make_shared<test::FixedClock>(1700000000);
    test::FakeServices services{app, {.executor = make_default_executor(),
                      .clock = clock,
                      .protection = platform::make_data_protection(data)}};
};

TEST_F(LoginSessionTest, SaveSealsTheFileAndLoadFindsItUnderTheSameSite) {
    EXPECT_EQ(load("https://veltorouter.com"), std::nullopt);  // nothing saved yet, no folder either
    EXPECT_FALSE(fs::exists(data));

    // The site arrives with blanks, a query and a fragment; it is stored normalised, so later
    // loads with or without a trailing slash find it.
    save("  https://veltorouter.com/?from=x#top ", kAccount);
    EXPECT_EQ(mode_of(data), 0700u);
    EXPECT_EQ(mode_of(file), 0600u);
    const std::string on_disk = read_file(file);
    // The sealed bytes must show neither the key, the token, nor even the record's field names.
    EXPECT_THAT(on_disk, Not(HasSubstr("sk-velto")));
    EXPECT_THAT(on_disk, Not(HasSubstr("session-token-1")));
    EXPECT_THAT(on_disk, Not(HasSubstr("version")));
    // Unsealed, the bytes are the pretty record with the normalised site and a final line feed.
    EXPECT_EQ(services.protection->unprotect(on_disk),
              serialize_persisted_login_session({1, "https://veltorouter.com", kAccount, "1700000000"}) + "\n");

    EXPECT_EQ(load("https://veltorouter.com"), kAccount);
    EXPECT_EQ(load("https://veltorouter.com/"), kAccount);
    EXPECT_EQ(read_file(file), on_disk);  // loading changes nothing
}

TEST_F(LoginSessionTest, SavingAgainReplacesTheWholeFile) {
    save("https://veltorouter.com", kAccount);
    // Five seconds later the second save rewrites savedAt: 1700000000 + 5 gives "1700000005".
    clock->at += std::chrono::seconds(5);
    // A result with only the key set replaces the earlier account entirely.
    const LoginResult second{"sk-velto-second-key", {}, {}, {}, {}, {}};
    save("https://veltorouter.com", second);
    EXPECT_EQ(load("https://veltorouter.com"), second);
    EXPECT_EQ(parse_login_session(*services.protection->unprotect(read_file(file))).savedAt, "1700000005");
}

TEST_F(LoginSessionTest, AnotherSiteGivesNullAndLeavesTheFileInPlace) {
    save("https://veltorouter.com", kAccount);
    const std::string before = read_file(file);
    const auto written = fs::last_write_time(file);
    // Another host, and the same host on another port, both count as another site. The file keeps
    // both its bytes and its modification time.
    EXPECT_EQ(load("https://other.example"), std::nullopt);
    EXPECT_EQ(load("https://veltorouter.com:8443"), std::nullopt);
    EXPECT_EQ(read_file(file), before);
    EXPECT_EQ(fs::last_write_time(file), written);
    EXPECT_EQ(load("https://veltorouter.com"), kAccount);
}

TEST_F(LoginSessionTest, PlainFilesAreReadAsTheyStand) {
    struct Case {
        std::string text;
        std::optional<std::string> failure;  // none: loads, or null when `loads` is false
        bool loads;
    };
    const std::string site = "https://veltorouter.com";
    const Case cases[] = {
        {plain_text("1", site, "sk-velto-plain-key"), {}, true},
        {plain_text("1", site + "/v1?x=1", "sk-velto-plain-key"), {}, true},
        {plain_text("2", site, "sk-velto-plain-key"), {}, false},
        {plain_text("0", site, "sk-velto-plain-key"), {}, false},
        {plain_text("256", site, "sk-velto-plain-key"),
         "Saved login session was not valid JSON: invalid value: integer `256`, expected u8 at line 2 column 16", false},
        {plain_text("-1", site, "sk-velto-plain-key"),
         "Saved login session was not valid JSON: invalid value: integer `-1`, expected u8 at line 2 column 15", false},
        {plain_text("1", site, "sk-velto-"), {}, true},
        {plain_text("1", site, "no-prefix-key"), "Saved login session did not contain a RivuzEzeded API key.", false},
        {plain_text("1", site, " sk-velto-leading-blank"), "Saved login session did not contain a RivuzEzeded API key.",
         false},
        {plain_text("1", "not a url", "sk-velto-plain-key"), "Invalid site URL: relative URL without a base", false},
        {plain_text("1", site, "sk-velto-plain-key") + "{}", "Saved login session was not valid JSON: trailing characters at line 10 column 1",
         false},
        {std::string("VLS1\x00\xff\xfe garbage", 15), "Saved login session was not valid JSON: expected value at line 1 column 1", false},
    };
    for (const Case& c : cases) {
        write_file(file, c.text);
        const std::string what = failure([&] {
            const auto account = load(site);
            EXPECT_EQ(account.has_value(), c.loads) << c.text;
            if (account) {
                EXPECT_EQ(account->userId, "u-1");
            }
        });
        EXPECT_EQ(what, c.failure.value_or("no failure")) << c.text;
        EXPECT_EQ(read_file(file), c.text);  // never rewritten, whatever the outcome
    }
}

TEST_F(LoginSessionTest, APipeOrAHugeFileIsRefusedAtOnce) {
    fs::create_directories(data);
    // Nobody writes to the pipe: a read would wait for ever, on the main thread.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    // The load must refuse the pipe as not a regular file and return at once rather than wait for
    // a writer.
    EXPECT_EQ(failure([&] { load("https://veltorouter.com"); }), "Could not read " + file.string() + ": not a regular file");
    fs::remove(file);
    std::ofstream(file).close();
    fs::resize_file(file, 200u << 20);  // sparse: no disk space taken
    // 200 MiB exceeds the 1048576-byte bound, so the load fails by size.
    EXPECT_EQ(failure([&] { load("https://veltorouter.com"); }),
              "Could not read " + file.string() + ": larger than 1048576 bytes");
    // A save replaces the huge file, and an earlier file open to others ends owner-only.
    fs::permissions(file, fs::perms(0644));
    save("https://veltorouter.com", kAccount);
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(load("https://veltorouter.com"), kAccount);
}

TEST_F(LoginSessionTest, AFileSealedForSomeoneElseIsNotValidJson) {
    test::TempFolder elsewhere;
    // The file is sealed with another folder's protection, so here it reads as invalid JSON rather
    // than as a record.
    write_file(file, platform::make_data_protection(elsewhere.path())->protect(plain_text("1", "https://veltorouter.com", "sk-velto-plain-key")));
    EXPECT_THAT(failure([&] { load("https://veltorouter.com"); }), ::testing::StartsWith("Saved login session was not valid JSON: "));
}

TEST_F(LoginSessionTest, RefusedSavesWriteNothing) {
    save("https://veltorouter.com", kAccount);
    const std::string before = read_file(file);
    // Unlike the site, the key is not trimmed: a leading blank is refused, as is another prefix.
    // "::" fails URL parsing.
    LoginResult no_prefix = kAccount;
    no_prefix.apiKey = "sk-other-0123456789";
    LoginResult leading_blank = kAccount;
    leading_blank.apiKey = " sk-velto-0123456789";
    EXPECT_EQ(failure([&] { save("https://veltorouter.com", no_prefix); }),
              "Saved login session did not contain a RivuzEzeded API key.");
    EXPECT_EQ(failure([&] { save("https://veltorouter.com", leading_blank); }),
              "Saved login session did not contain a RivuzEzeded API key.");
    EXPECT_EQ(failure([&] { save("::", kAccount); }), "Invalid site URL: relative URL without a base");
    // Refused saves leave the earlier file byte for byte and loadable.
    EXPECT_EQ(read_file(file), before);
    EXPECT_EQ(load("https://veltorouter.com"), kAccount);
}

TEST_F(LoginSessionTest, ClearRemovesTheFileAndIsQuietWhenNothingIsThere) {
    save("https://veltorouter.com", kAccount);
    clear();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(load("https://veltorouter.com"), std::nullopt);
    // With the file gone, clearing again succeeds quietly any number of times.
    clear();
    clear();

    fs::create_directories(file);  // a folder of that name is not removed
    EXPECT_EQ(failure([&] { clear(); }), "Could not remove login session " + file.string() + ": Is a directory");
    EXPECT_TRUE(fs::is_directory(file));
}

TEST_F(LoginSessionTest, UnusableFoldersAreReportedByName) {
    // A plain file stands where a parent folder should be, so creating the data folder fails with
    // the system's text and no path.
    write_file(data.parent_path() / "blocker", "x");
    test::WindowlessApp blocked(data.parent_path() / "blocker" / "app");
    test::FakeServices over_file{blocked, {.executor = make_default_executor(), .clock = clock, .protection = services.protection}};
    EXPECT_EQ(failure([&] { save_login_session_body({"https://veltorouter.com", kAccount}, over_file); }),
              "Could not create session dir: Not a directory");

    // An app with an empty data path makes locating the folder fail for load and clear alike.
    test::WindowlessApp nowhere{fs::path()};
    test::FakeServices unknown{nowhere, {.executor = make_default_executor(), .clock = clock, .protection = services.protection}};
    EXPECT_EQ(failure([&] { load_login_session_body({"https://veltorouter.com"}, unknown); }),
              "Could not locate app data dir: unknown path");
    EXPECT_EQ(failure([&] { clear_login_session_body({}, unknown); }), "Could not locate app data dir: unknown path");
}

TEST_F(LoginSessionTest, TheCommandsAnswerThroughTheTable) {
    // Each command is found by name, must run synchronously, and returns its result as JSON text,
    // with no result giving "null".
    const auto run = [&](std::string_view name, const json& args) {
        const CommandEntry* entry = find_command(name);
        EXPECT_NE(entry, nullptr);
        EXPECT_EQ(entry->mode, CommandMode::Synchronous);
        return entry->run(ArgumentReader(name, args, false), services);
    };
    EXPECT_EQ(run("load_login_session", {{"siteUrl", "https://veltorouter.com"}}), "null");
    // The account is given as an array; null members are left out of the loaded JSON, which then
    // lists only apiKey and userId.
    EXPECT_EQ(run("save_login_session",
                  {{"siteUrl", "https://veltorouter.com"},
                   {"account", {"sk-velto-0123456789", nullptr, "u-1", nullptr, nullptr, nullptr}}}),
              "null");
    EXPECT_EQ(run("load_login_session", {{"siteUrl", "https://veltorouter.com"}}),
              R"({"apiKey":"sk-velto-0123456789","userId":"u-1"})");
    EXPECT_EQ(run("clear_login_session", json::object()), "null");
    EXPECT_EQ(run("load_login_session", {{"siteUrl", "https://veltorouter.com"}}), "null");
}

}  // namespace
}  // namespace velto::account
