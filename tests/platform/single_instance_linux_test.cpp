#include "platform/single_instance.hpp"

#include <glib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/error.hpp"
#include "support/failure_text.hpp"
#include "support/temp_folder.hpp"

namespace velto::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using velto::test::failure_of;

std::string unique_key(const char* name) {
    return std::string("test-") + name + "-" + std::to_string(getpid());
}

// Iterates the default main context (where the guard listens) until `done` or the time is up.
template <typename F>
bool pump_until(F done, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    }
    ~ScopedVariable() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Each test has a runtime folder of its own, as a user's session gives one.
class SingleInstanceGuard : public ::testing::Test {
protected:
    SingleInstanceGuard() { fs::permissions(runtime_.path(), fs::perms::owner_all); }

    // The guard's socket, the one socket in the runtime folder.
    fs::path socket_file() const {
        for (const auto& entry : fs::directory_iterator(runtime_.path()))
            if (entry.is_socket()) return entry.path();
        return {};
    }

    test::TempFolder runtime_;
    ScopedVariable variable_{"XDG_RUNTIME_DIR", runtime_.path().string()};
};

// A client that connects and then sends nothing.
int silent_connection(const fs::path& socket_file) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_file.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// True once the other side has closed the connection.
bool closed_by_peer(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    char byte;
    return recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

TEST_F(SingleInstanceGuard, ASecondStartHandsOverItsFolderAndArgumentsOnTheMainLoop) {
    std::string key = unique_key("handover");
    std::optional<Handover> received;
    std::thread::id callback_thread;
    GuardResult first = acquire_instance_guard(key, {"/first", {}}, [&](Handover h) {
        received = std::move(h);
        callback_thread = std::this_thread::get_id();
    });
    ASSERT_TRUE(first.guard);
    // The name lives in the user's runtime folder; nothing else there but its lock.
    EXPECT_EQ(socket_file().parent_path(), runtime_.path());

    auto second = std::async(std::launch::async, [&] {
        return acquire_instance_guard(key, {"/work dir", {"--flag", "two words", "ünï"}}, [](Handover) {});
    });
    ASSERT_TRUE(pump_until([&] { return received.has_value(); }));
    // The second start returns only after the running instance has read the hand-over.
    ASSERT_TRUE(pump_until([&] { return second.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
    EXPECT_FALSE(second.get().guard);
    EXPECT_EQ(received->working_dir, "/work dir");
    EXPECT_EQ(received->args, (std::vector<std::string>{"--flag", "two words", "ünï"}));
    EXPECT_EQ(callback_thread, std::this_thread::get_id());
}

TEST_F(SingleInstanceGuard, AReleasedGuardOrOneLeftByACrashLetsTheNextStartRun) {
    std::string key = unique_key("release");
    GuardResult first = acquire_instance_guard(key, {}, [](Handover) {});
    ASSERT_TRUE(first.guard);
    first.guard->release();
    first.guard->release();  // twice is harmless
    GuardResult next = acquire_instance_guard(key, {}, [](Handover) {});
    EXPECT_TRUE(next.guard);
    // Other keys are independent.
    EXPECT_TRUE(acquire_instance_guard(unique_key("other"), {}, [](Handover) {}).guard);

    // A holder that crashed leaves its socket file behind, with nobody listening: the next start
    // takes its place instead of handing over to nobody.
    fs::path left = socket_file();
    next.guard->release();
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, left.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
    std::optional<Handover> received;
    GuardResult after_crash = acquire_instance_guard(key, {}, [&](Handover h) { received = std::move(h); });
    ASSERT_TRUE(after_crash.guard);
    auto later = std::async(std::launch::async, [&] { return acquire_instance_guard(key, {"/later", {}}, [](Handover) {}); });
    EXPECT_TRUE(pump_until([&] { return received.has_value(); }));
    EXPECT_FALSE(later.get().guard);
}

// Connections that send nothing are read as their bytes arrive: neither the page's calls (any other
// work of the main loop) nor a real second start wait for them, and each is dropped at its time limit.
TEST_F(SingleInstanceGuard, SilentConnectionsHoldUpNeitherTheMainLoopNorASecondStart) {
    std::string key = unique_key("silent");
    std::optional<Handover> received;
    GuardResult guard = acquire_instance_guard(key, {}, [&](Handover h) { received = std::move(h); });
    ASSERT_TRUE(guard.guard);
    std::vector<int> silent;
    for (int i = 0; i < 5; ++i) silent.push_back(silent_connection(socket_file()));
    for (int fd : silent) ASSERT_GE(fd, 0);

    // Stands for a page call: work queued on the main loop behind the five connections.
    bool page_call_ran = false;
    g_timeout_add(0, [](gpointer ran) { *static_cast<bool*>(ran) = true; return G_SOURCE_REMOVE; }, &page_call_ran);
    auto second = std::async(std::launch::async, [&] { return acquire_instance_guard(key, {"/second", {}}, [](Handover) {}); });
    ASSERT_TRUE(pump_until([&] { return page_call_ran && received.has_value(); }));
    // Both came while every silent connection was still being waited for.
    for (int fd : silent) EXPECT_FALSE(closed_by_peer(fd));
    EXPECT_EQ(received->working_dir, "/second");
    EXPECT_FALSE(second.get().guard);

    EXPECT_TRUE(pump_until([&] { return std::all_of(silent.begin(), silent.end(), closed_by_peer); },
                           std::chrono::milliseconds(30000)));
    for (int fd : silent) close(fd);
}

// A folder that another user owns or can reach could let them take the name first, or read what a
// later start hands over: the guard is refused, with the reason.
TEST_F(SingleInstanceGuard, AFolderThatIsNotTheUsersAloneIsRefusedWithTheReason) {
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> make;
        std::string reason;
    };
    std::vector<Case> cases = {
        {"open to others", [](const fs::path& p) { fs::create_directory(p); fs::permissions(p, fs::perms(0755)); },
         "is open to other users (mode 0755)"},
        {"group may write", [](const fs::path& p) { fs::create_directory(p); fs::permissions(p, fs::perms(0770)); },
         "is open to other users (mode 0770)"},
        {"a link to a private folder",
         [this](const fs::path& p) { fs::create_directory_symlink(runtime_.path(), p); }, "is not a folder"},
        {"a file", [](const fs::path& p) { std::ofstream(p.string()) << "x"; }, "is not a folder"},
        {"missing", [](const fs::path&) {}, "cannot be read: No such file or directory"},
    };
    // Only root can hand a folder to another user here.
    if (geteuid() == 0)
        cases.push_back({"another user's", [](const fs::path& p) {
                             fs::create_directory(p);
                             fs::permissions(p, fs::perms(0700));
                             ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
                         },
                         "belongs to another user"});
    test::TempFolder parent;
    for (const Case& c : cases) {
        fs::path folder = parent / c.name;
        c.make(folder);
        ScopedVariable runtime("XDG_RUNTIME_DIR", folder.string());
        EXPECT_EQ(failure_of([&] { acquire_instance_guard(unique_key("refused"), {}, [](Handover) {}); }),
                  "The single-instance folder " + folder.string() + " " + c.reason)
            << c.name;
        std::error_code ec;
        if (fs::is_directory(fs::symlink_status(folder, ec))) {
            EXPECT_TRUE(fs::is_empty(folder)) << c.name;
        }
    }
}

// Without a runtime folder the guard makes a private folder of its own in the temporary folder; one
// that exists there already must pass the same checks.
TEST_F(SingleInstanceGuard, WithoutARuntimeFolderItsOwnPrivateFolderIsUsed) {
    test::TempFolder temp;
    ScopedVariable runtime("XDG_RUNTIME_DIR", std::nullopt);
    ScopedVariable tmpdir("TMPDIR", temp.path().string());
    const fs::path own = temp / ("velto-" + std::to_string(getuid()));
    {
        GuardResult guard = acquire_instance_guard(unique_key("own"), {}, [](Handover) {});
        ASSERT_TRUE(guard.guard);
        EXPECT_EQ(fs::status(own).permissions(), fs::perms::owner_all);
        EXPECT_FALSE(fs::is_empty(own));
    }
    fs::permissions(own, fs::perms(0777));
    EXPECT_THAT(failure_of([&] { acquire_instance_guard(unique_key("own"), {}, [](Handover) {}); }),
                HasSubstr(own.string() + " is open to other users (mode 0777)"));
}

}  // namespace
}  // namespace velto::platform
