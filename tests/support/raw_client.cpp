/*
 * RawClient built on test_system::LoopbackConnection, which owns the connection; the read loop
 * keeps one deadline and stops on an empty receive. port_accepts and exchange are built on the
 * same pieces.
 */
#include "support/raw_client.hpp"

#include <gtest/gtest.h>

namespace velto::test {

RawClient::RawClient(std::uint16_t port) : connection_(port) {
    // A failed connect fails the test but constructs a closed client.
    EXPECT_TRUE(connection_.is_open()) << "could not connect to port " << port;
}

RawClient::~RawClient() { close(); }

void RawClient::send(std::string_view bytes) { connection_.send(bytes); }

void RawClient::finish_sending() { connection_.finish_sending(); }

std::string RawClient::read_to_end(std::chrono::milliseconds limit) {
    std::string bytes;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (connection_.is_open()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        // Each receive gets only the time left; an empty result means closed or out of time.
        const std::string got = connection_.receive(left);
        if (got.empty()) break;
        bytes += got;
    }
    return bytes;
}

void RawClient::close() { connection_.close(); }

// Opens a connection and closes it again at once.
bool port_accepts(std::uint16_t port) { return test_system::LoopbackConnection(port).is_open(); }

std::string exchange(std::uint16_t port, std::string_view request) {
    RawClient client(port);
    client.send(request);
    client.finish_sending();
    return client.read_to_end();
}

}  // namespace velto::test
