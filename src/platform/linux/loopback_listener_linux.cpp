// The loopback listener on POSIX sockets: non-blocking, close-on-exec sockets and a poll against the
// deadline before every accept, read and write.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "platform/loopback_listener.hpp"

namespace velto::platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

std::string system_error_text(int error) { return std::strerror(error); }

class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

enum class Wait { Ready, TimedOut };

// Waits until `fd` is ready for `events` or the deadline has passed. A deadline already passed is
// a time-out at once, even when the socket is ready.
Wait wait_for(int fd, short events, Deadline deadline) {
    while (true) {
        const auto now = SteadyClock::now();
        if (now >= deadline) return Wait::TimedOut;
        // Round up, so that we never wake just before the deadline and spin.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        const int timeout = left > INT_MAX ? INT_MAX : static_cast<int>(left);
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, timeout);
        if (ready > 0) return Wait::Ready;
        if (ready < 0 && errno != EINTR) throw SocketError(system_error_text(errno));
    }
}

class PosixConnection final : public LoopbackConnection {
public:
    explicit PosixConnection(int fd) : socket_(fd) {}

    std::optional<std::string> read_once(std::size_t max_bytes, Deadline deadline) override {
        std::string buffer(max_bytes, '\0');
        while (true) {
            if (wait_for(socket_.get(), POLLIN, deadline) == Wait::TimedOut) return std::nullopt;
            const ssize_t got = ::recv(socket_.get(), buffer.data(), buffer.size(), 0);
            if (got >= 0) {
                buffer.resize(static_cast<std::size_t>(got));
                return buffer;
            }
            if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
                throw SocketError(system_error_text(errno));
        }
    }

    WriteOutcome write_all(std::string_view bytes, Deadline deadline) override {
        while (!bytes.empty()) {
            // MSG_NOSIGNAL: a browser that has gone gives EPIPE here instead of ending the program.
            const ssize_t put = ::send(socket_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (put >= 0) {
                bytes.remove_prefix(static_cast<std::size_t>(put));
                continue;
            }
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return WriteOutcome::Failed;
            try {
                if (wait_for(socket_.get(), POLLOUT, deadline) == Wait::TimedOut) return WriteOutcome::TimedOut;
            } catch (const SocketError&) {
                return WriteOutcome::Failed;
            }
        }
        return WriteOutcome::Written;
    }

private:
    Socket socket_;
};

class PosixListener final : public LoopbackListener {
public:
    explicit PosixListener(int fd) : socket_(fd) {}

    std::uint16_t port() const override {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        if (::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw SocketError(system_error_text(errno));
        return ntohs(address.sin_port);
    }

    std::unique_ptr<LoopbackConnection> accept(Deadline deadline) override {
        while (true) {
            if (wait_for(socket_.get(), POLLIN, deadline) == Wait::TimedOut) return nullptr;
            const int fd = ::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) return std::make_unique<PosixConnection>(fd);
            // The connection may have gone between the poll and the accept; wait for the next one.
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) continue;
            throw SocketError(system_error_text(errno));
        }
    }

private:
    Socket socket_;
};

// Connections waiting while one is served; a login sees a preflight and its callback at most.
constexpr int kBacklog = 8;

}  // namespace

std::unique_ptr<LoopbackListener> listen_on_loopback() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) throw SocketError(system_error_text(errno));
    auto listener = std::make_unique<PosixListener>(fd);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, kBacklog) != 0)
        throw SocketError(system_error_text(errno));
    return listener;
}

}  // namespace velto::platform
