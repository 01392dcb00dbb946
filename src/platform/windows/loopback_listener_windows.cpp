// The loopback listener on Winsock: non-blocking sockets that no child program inherits, and a
// WSAPoll against the deadline before every accept, read and write. The port is bound exclusively,
// so no other program can bind it beside us and take the browser's callback.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>
#include <utility>

#include "platform/loopback_listener.hpp"
#include "platform/windows/wide_text.hpp"

namespace velto::platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

std::string last_socket_error() { return windows::system_error_text(static_cast<DWORD>(WSAGetLastError())); }

// Winsock is started once per process and left running: sockets may live until the process ends.
void start_winsock() {
    static const int started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0) throw SocketError(windows::system_error_text(static_cast<DWORD>(started)));
}

class Socket {
public:
    explicit Socket(SOCKET handle) : handle_(handle) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() {
        if (handle_ != INVALID_SOCKET) ::closesocket(handle_);
    }
    SOCKET get() const { return handle_; }

private:
    SOCKET handle_;
};

// Non-blocking, and kept from the programs we start (a browser must not hold the port open).
void prepare(SOCKET handle) {
    u_long non_blocking = 1;
    if (::ioctlsocket(handle, FIONBIO, &non_blocking) != 0) throw SocketError(last_socket_error());
    if (!SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0))
        throw SocketError(windows::system_error_text(GetLastError()));
}

enum class Wait { Ready, TimedOut };

// Waits until `handle` is ready for `events` or the deadline has passed. A deadline already passed
// is a time-out at once, even when the socket is ready.
Wait wait_for(SOCKET handle, short events, Deadline deadline) {
    while (true) {
        const auto now = SteadyClock::now();
        if (now >= deadline) return Wait::TimedOut;
        // Round up, so that we never wake just before the deadline and spin.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        const int timeout = left > INT_MAX ? INT_MAX : static_cast<int>(left);
        WSAPOLLFD entry{handle, events, 0};
        const int ready = ::WSAPoll(&entry, 1, timeout);
        if (ready > 0) return Wait::Ready;
        if (ready == SOCKET_ERROR && WSAGetLastError() != WSAEINTR) throw SocketError(last_socket_error());
    }
}

class WinsockConnection final : public LoopbackConnection {
public:
    explicit WinsockConnection(SOCKET handle) : socket_(handle) {}

    std::optional<std::string> read_once(std::size_t max_bytes, Deadline deadline) override {
        std::string buffer(max_bytes, '\0');
        const int size = max_bytes > INT_MAX ? INT_MAX : static_cast<int>(max_bytes);
        while (true) {
            if (wait_for(socket_.get(), POLLRDNORM, deadline) == Wait::TimedOut) return std::nullopt;
            const int got = ::recv(socket_.get(), buffer.data(), size, 0);
            if (got >= 0) {
                buffer.resize(static_cast<std::size_t>(got));
                return buffer;
            }
            const int error = WSAGetLastError();
            if (error != WSAEWOULDBLOCK && error != WSAEINTR) throw SocketError(last_socket_error());
        }
    }

    WriteOutcome write_all(std::string_view bytes, Deadline deadline) override {
        while (!bytes.empty()) {
            const int chunk = bytes.size() > INT_MAX ? INT_MAX : static_cast<int>(bytes.size());
            const int put = ::send(socket_.get(), bytes.data(), chunk, 0);
            if (put >= 0) {
                bytes.remove_prefix(static_cast<std::size_t>(put));
                continue;
            }
            const int error = WSAGetLastError();
            if (error == WSAEINTR) continue;
            if (error != WSAEWOULDBLOCK) return WriteOutcome::Failed;
            try {
                if (wait_for(socket_.get(), POLLWRNORM, deadline) == Wait::TimedOut) return WriteOutcome::TimedOut;
            } catch (const SocketError&) {
                return WriteOutcome::Failed;
            }
        }
        return WriteOutcome::Written;
    }

private:
    Socket socket_;
};

class WinsockListener final : public LoopbackListener {
public:
    explicit WinsockListener(SOCKET handle) : socket_(handle) {}

    std::uint16_t port() const override {
        sockaddr_in address{};
        int length = sizeof address;
        if (::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw SocketError(last_socket_error());
        return ntohs(address.sin_port);
    }

    std::unique_ptr<LoopbackConnection> accept(Deadline deadline) override {
        while (true) {
            if (wait_for(socket_.get(), POLLRDNORM, deadline) == Wait::TimedOut) return nullptr;
            const SOCKET handle = ::accept(socket_.get(), nullptr, nullptr);
            if (handle != INVALID_SOCKET) {
                auto connection = std::make_unique<WinsockConnection>(handle);
                prepare(handle);
                return connection;
            }
            // The connection may have gone between the poll and the accept; wait for the next one.
            const int error = WSAGetLastError();
            if (error == WSAEWOULDBLOCK || error == WSAEINTR || error == WSAECONNRESET) continue;
            throw SocketError(last_socket_error());
        }
    }

private:
    Socket socket_;
};

// Connections waiting while one is served; a login sees a preflight and its callback at most.
constexpr int kBacklog = 8;

}  // namespace

std::unique_ptr<LoopbackListener> listen_on_loopback() {
    start_winsock();
    const SOCKET handle = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (handle == INVALID_SOCKET) throw SocketError(last_socket_error());
    auto listener = std::make_unique<WinsockListener>(handle);
    prepare(handle);
    const BOOL exclusive = TRUE;
    if (::setsockopt(handle, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                     sizeof exclusive) != 0)
        throw SocketError(last_socket_error());
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(handle, kBacklog) != 0)
        throw SocketError(last_socket_error());
    return listener;
}

}  // namespace velto::platform
