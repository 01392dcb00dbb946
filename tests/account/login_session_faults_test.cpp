// The login-session save with a fault injected at each of its file steps in turn (a failed write, a
// full disk, a refused rename, the program stopping between two steps): the file afterwards holds the
// earlier session or the new one, the failure names the file, and a save without the fault succeeds.
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "account/login_session.hpp"
#include "base/error.hpp"
#include "support/fake_services.hpp"
#include "support/faulty_file_ops.hpp"
#include "support/fixed_environment.hpp"
#include "support/temp_folder.hpp"

namespace velto::account {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using test::FaultPlan;
using test::FaultyFileOps;
using test::SimulatedCrash;

constexpr const char* kSite = "https://veltorouter.com";
// The two results differ in every field, one with a non-ASCII username, so comparing usernames
// alone tells which save the file holds.
const LoginResult kEarlier{"sk-velto-earlier-0001", "token-1", "u-1", "first", "key-1", "wallet_payg"};
const LoginResult kLater{"sk-velto-later-000002", "token-2", "u-2", "第二个", "key-2", "subscription"};

// One data folder with the services the session commands read.
struct DataFolder {
    // Builds services around the given FaultyFileOps, passed through a shared_ptr with a no-op
    // deleter so the caller keeps ownership; it must outlive the call.
    void save(const LoginResult& account, const FaultyFileOps& files) {
        // Shared without ownership: the operations outlive the services.
        test::FakeServices services{app, {.clock = clock,
                                          .protection = protection,
                                          .files = std::shared_ptr<const platform::FileOps>(&files, [](const platform::FileOps*) {})}};
        save_login_session_body({kSite, account}, services);
    }
    std::optional<LoginResult> load() {
        // Loading uses the default file operations with no injected fault, so it reads whatever
        // the previous save left.
        test::FakeServices services{app, {.clock = clock, .protection = protection}};
        return load_login_session_body({kSite}, services);
    }
    // A name containing ".tmp-" is a temporary left in the data folder; none may remain after a
    // reported failure.
    bool has_temporaries() const {
        for (const auto& entry : fs::directory_iterator(data)) {
            if (entry.path().filename().string().find(".tmp-") != std::string::npos) return true;
        }
        return false;
    }

    test::TempFolder temp{test::scratch_parent()};
    fs::path data = temp / "diz.ereveriv.uzaruvudiro";
    fs::path file = data / "login-session.json";
    test::WindowlessApp app{data};
    // Nothing advances the clock, so every save stamps the same time and only the account differs.
    std::shared_ptr<test::FixedClock> clock = std::make_shared<test::FixedClock>(1700000000);
    std::shared_ptr<platform::DataProtection> protection = platform::make_data_protection(data);
};

// Reduces a session to its username; a missing session gives nullopt, so "no session" compares
// equal to a first save's earlier state.
std::optional<std::string> user_of(const std::optional<LoginResult>& account) {
    return account ? std::optional<std::string>(account->username) : std::nullopt;
}

TEST(LoginSessionFaultsTest, TheFileHoldsTheEarlierSessionOrTheNewOneAndASaveWithoutTheFaultSucceeds) {
    // The sweep runs twice: over an existing earlier session, where a fault may leave that
    // session, and as a first save, where it may leave none.
    for (const bool earlier_session : {true, false}) {
        SCOPED_TRACE(earlier_session ? "over an earlier session" : "first save");
        const std::optional<std::string> earlier = earlier_session ? user_of(kEarlier) : std::nullopt;
        DataFolder clean;
        if (earlier_session) clean.save(kEarlier, FaultyFileOps());
        // A fault-free save through a counting FaultyFileOps both checks the baseline and records
        // the file steps; every_fault derives the fault plans from those counts.
        FaultyFileOps counting;
        clean.save(kLater, counting);
        ASSERT_EQ(user_of(clean.load()), user_of(kLater));

        for (const FaultPlan& plan : test::every_fault(counting.counts())) {
            SCOPED_TRACE(plan.label);
            // Each plan gets a new folder, so leftovers from one plan cannot affect the next.
            DataFolder folder;
            if (earlier_session) folder.save(kEarlier, FaultyFileOps());
            FaultyFileOps faulty(plan);
            std::optional<std::string> failure;
            bool stopped = false;
            // An Error is a reported failure; a SimulatedCrash stands for the program stopping
            // mid-save, after which no message or cleanup is expected.
            try {
                folder.save(kLater, faulty);
            } catch (const Error& error) {
                failure = error.what();
            } catch (const SimulatedCrash&) {
                stopped = true;
            }
            // Only a fault that struck without stopping the program must surface as an Error
            // naming the file and leave no temporary behind; a plan whose fault never fired is
            // treated as a normal save.
            if (faulty.struck() && !stopped) {
                EXPECT_TRUE(failure) << "a fault struck but the save succeeded";
                EXPECT_THAT(failure.value_or(""), HasSubstr(folder.file.string()));
                EXPECT_FALSE(folder.has_temporaries());
            }
            const std::optional<std::string> now = user_of(folder.load());  // never an unreadable file
            // After any struck fault, crash or not, the file must load as exactly one whole
            // session: the earlier one (none on a first save) or the new one.
            if (faulty.struck()) EXPECT_TRUE(now == earlier || now == user_of(kLater)) << now.value_or("<none>");
            else EXPECT_EQ(now, user_of(kLater));

            // A clean save afterwards must still succeed and leave the file owner-only (0600),
            // whatever the failed attempt left behind.
            folder.save(kLater, FaultyFileOps());
            EXPECT_EQ(user_of(folder.load()), user_of(kLater));
            struct stat st{};
            ASSERT_EQ(::stat(folder.file.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        }
    }
}

}  // namespace
}  // namespace velto::account
