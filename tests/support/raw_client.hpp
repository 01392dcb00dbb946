#pragma once
// A bare TCP client on 127.0.0.1 for tests of the login listener: sends exactly the bytes given and
// reads exactly what comes back, so replies can be compared byte for byte.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace velto::test {

class RawClient {
public:
    // Connects or fails the current test (is_open() is then false).
    explicit RawClient(std::uint16_t port);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool is_open() const { return socket_ >= 0; }
    void send(std::string_view bytes);
    // Ends the sending side (the server reads the end) and keeps reading open.
    void finish_sending();
    // Everything until the server closes (or `limit` passes).
    std::string read_to_end(std::chrono::milliseconds limit = std::chrono::seconds(5));
    void close();

private:
    int fd() const { return static_cast<int>(socket_); }  // POSIX
    std::intptr_t socket_ = -1;  // a file descriptor on POSIX, a SOCKET on Windows
};

// Whether something accepts connections on 127.0.0.1:port.
bool port_accepts(std::uint16_t port);

// Whether another socket, even one asking to reuse the address, could bind 127.0.0.1:port now.
bool port_can_be_bound_again(std::uint16_t port);

// Every socket this process holds open, by its descriptor or handle value.
std::set<std::intptr_t> open_sockets();
// Whether a program started by this process would inherit `socket`.
bool inherited_by_children(std::intptr_t socket);

// While it lives, a write to a peer that has gone ends the program where the system has such a
// signal (POSIX's SIGPIPE), as it would in a program that never changed the default.
class BrokenPipeIsFatal {
public:
    BrokenPipeIsFatal();
    ~BrokenPipeIsFatal();
    BrokenPipeIsFatal(const BrokenPipeIsFatal&) = delete;
    BrokenPipeIsFatal& operator=(const BrokenPipeIsFatal&) = delete;

private:
    std::function<void()> restore_;  // puts the previous disposition back, where there is one
};

// One whole exchange: send `request`, end the sending side, read the reply to its end.
std::string exchange(std::uint16_t port, std::string_view request);

}  // namespace velto::test
