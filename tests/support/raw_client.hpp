#pragma once
// A bare TCP client on 127.0.0.1 for tests of the login listener: sends exactly the bytes given and
// reads exactly what comes back, so replies can be compared byte for byte.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/test_system.hpp"

namespace velto::test {

class RawClient {
public:
    // Connects or fails the current test (is_open() is then false).
    explicit RawClient(std::uint16_t port);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool is_open() const { return connection_.is_open(); }
    void send(std::string_view bytes);
    // Ends the sending side (the server reads the end) and keeps reading open.
    void finish_sending();
    // Everything until the server closes (or `limit` passes).
    std::string read_to_end(std::chrono::milliseconds limit = std::chrono::seconds(5));
    void close();

private:
    test_system::LoopbackConnection connection_;
};

// Whether something accepts connections on 127.0.0.1:port.
bool port_accepts(std::uint16_t port);

// One whole exchange: send `request`, end the sending side, read the reply to its end.
std::string exchange(std::uint16_t port, std::string_view request);

}  // namespace velto::test
