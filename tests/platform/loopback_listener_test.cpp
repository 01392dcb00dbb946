#include "platform/loopback_listener.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "support/raw_client.hpp"

namespace velto::platform {
namespace {

using namespace std::chrono_literals;

Deadline in(std::chrono::milliseconds limit) { return std::chrono::steady_clock::now() + limit; }

TEST(LoopbackListener, ListensOnLoopbackAtAFreePortAndReleasesIt) {
    auto listener = listen_on_loopback();
    const std::uint16_t port = listener->port();
    EXPECT_NE(port, 0);
    EXPECT_NE(listen_on_loopback()->port(), port);
    EXPECT_TRUE(velto::test::port_accepts(port));
    // Nobody binds the port beside us to take the browser's callback. (Windows lets a second socket
    // that asks to reuse the address bind a port not held exclusively; Wine and Linux refuse it anyway,
    // so there this holds whatever the listener asks for.)
    EXPECT_FALSE(velto::test::port_can_be_bound_again(port));
    listener.reset();
    EXPECT_FALSE(velto::test::port_accepts(port));
}

TEST(LoopbackListener, SocketsAreNotInheritedByChildren) {
    const std::set<std::intptr_t> before = velto::test::open_sockets();
    auto listener = listen_on_loopback();
    velto::test::RawClient client(listener->port());
    auto connection = listener->accept(in(5s));
    ASSERT_TRUE(connection);
    int ours = 0;
    for (const std::intptr_t socket : velto::test::open_sockets()) {
        if (before.count(socket)) continue;
        // The test client's own socket is not inherited either; only the two of the listener matter.
        EXPECT_FALSE(velto::test::inherited_by_children(socket)) << "socket " << socket;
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
    const velto::test::BrokenPipeIsFatal fatal;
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
}

}  // namespace
}  // namespace velto::platform
