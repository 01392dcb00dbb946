#pragma once
// A TCP listener on the loopback interface for the browser login's callback. Every wait is bounded by
// a deadline, so a client that connects and sends nothing cannot hold the login past its time limit.
// Sockets are never inherited by child programs (the browser we start must not hold the port).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace velto::platform {

using Deadline = std::chrono::steady_clock::time_point;

// A failure of the socket layer; what() is the system's one-line description.
class SocketError : public Error {
public:
    using Error::Error;
};

enum class WriteOutcome { Written, Failed, TimedOut };

class LoopbackConnection {
public:
    virtual ~LoopbackConnection() = default;  // closes the connection
    // One read of at most `max_bytes` (empty when the peer closed without sending); nullopt when the
    // deadline passed first. Throws SocketError.
    virtual std::optional<std::string> read_once(std::size_t max_bytes, Deadline deadline) = 0;
    // Writes all of `bytes`. A peer that has gone is a failure, never a signal.
    virtual WriteOutcome write_all(std::string_view bytes, Deadline deadline) = 0;
};

class LoopbackListener {
public:
    virtual ~LoopbackListener() = default;  // closes the listening socket, releasing the port
    // The bound port. Throws SocketError.
    virtual std::uint16_t port() const = 0;
    // The next connection; nullptr when the deadline passed first. Throws SocketError.
    virtual std::unique_ptr<LoopbackConnection> accept(Deadline deadline) = 0;
};

// Listens on 127.0.0.1 at a free port the system picks. Throws SocketError.
std::unique_ptr<LoopbackListener> listen_on_loopback();

}  // namespace velto::platform
