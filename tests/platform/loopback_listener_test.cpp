#include "platform/loopback_listener.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "support/raw_client.hpp"

namespace velto::platform {
namespace {

using namespace std::chrono_literals;

Deadline in(std::chrono::milliseconds limit) { return std::chrono::steady_clock::now() + limit; }

std::set<int> socket_fds() {
    std::set<int> fds;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && target.string().starts_with("socket:")) fds.insert(std::stoi(entry.path().filename().string()));
    }
    return fds;
}

TEST(LoopbackListener, ListensOnLoopbackAtAFreePortAndReleasesIt) {
    auto listener = listen_on_loopback();
    const std::uint16_t port = listener->port();
    EXPECT_NE(port, 0);
    EXPECT_NE(listen_on_loopback()->port(), port);
    EXPECT_TRUE(velto::test::port_accepts(port));
    listener.reset();
    EXPECT_FALSE(velto::test::port_accepts(port));
}

TEST(LoopbackListener, SocketsAreNotInheritedByChildren) {
    const std::set<int> before = socket_fds();
    auto listener = listen_on_loopback();
    velto::test::RawClient client(listener->port());
    auto connection = listener->accept(in(5s));
    ASSERT_TRUE(connection);
    int ours = 0;
    for (const int fd : socket_fds()) {
        if (before.count(fd)) continue;
        const int flags = ::fcntl(fd, F_GETFD);
        // The test client's own socket is close-on-exec too; only the two of the listener matter.
        EXPECT_TRUE(flags & FD_CLOEXEC) << "fd " << fd;
        ++ours;
    }
    EXPECT_EQ(ours, 3);  // listening socket, accepted connection, test client
}

TEST(LoopbackListener, APassedDeadlineEndsEveryWaitAtOnce) {
    auto listener = listen_on_loopback();
    EXPECT_EQ(listener->accept(in(0ms)), nullptr);
    velto::test::RawClient client(listener->port());
    std::this_thread::sleep_for(50ms);
    // Even a waiting connection is not taken once the deadline has passed.
    EXPECT_EQ(listener->accept(in(-1ms)), nullptr);
    auto connection = listener->accept(in(5s));
    ASSERT_TRUE(connection);
    // A client that sends nothing holds the read only until the deadline.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(connection->read_once(8192, in(200ms)), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(LoopbackListener, OneReadGivesWhatHasArrivedAndAnEmptyTextAtTheEnd) {
    auto listener = listen_on_loopback();
    velto::test::RawClient client(listener->port());
    client.send("hello");
    auto connection = listener->accept(in(5s));
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->read_once(3, in(5s)), "hel");
    client.close();
    EXPECT_EQ(connection->read_once(8192, in(5s)), "lo");
    EXPECT_EQ(connection->read_once(8192, in(5s)), "");
}

TEST(LoopbackListener, WritingToAGoneClientFailsWithoutASignal) {
    // With the default disposition a SIGPIPE would end this test program.
    struct sigaction previous{};
    struct sigaction fatal{};
    fatal.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &fatal, &previous);

    auto listener = listen_on_loopback();
    auto client = std::make_unique<velto::test::RawClient>(listener->port());
    auto connection = listener->accept(in(5s));
    ASSERT_TRUE(connection);
    client.reset();
    WriteOutcome outcome = WriteOutcome::Written;
    // The first write may still be taken; once the peer's reset has come back, writes fail.
    for (int i = 0; i < 50 && outcome == WriteOutcome::Written; ++i) {
        outcome = connection->write_all("HTTP/1.1 200 OK\r\n\r\n", in(5s));
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(outcome, WriteOutcome::Failed);
    ::sigaction(SIGPIPE, &previous, nullptr);
}

}  // namespace
}  // namespace velto::platform
