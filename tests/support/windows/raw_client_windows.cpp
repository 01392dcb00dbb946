// The bare test client on Winsock.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include "support/raw_client.hpp"

namespace velto::test {
namespace {

void start_winsock() {
    // Winsock is started once per process; because the result is static, a failure is reported on
    // every later call, not just the first.
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    EXPECT_TRUE(started) << "Winsock did not start";
}

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

SOCKET new_socket() {
    start_winsock();
    // WSA_FLAG_NO_HANDLE_INHERIT clears the inherit flag that inherited_by_children reads.
    return ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
}

// Answers the socket as an integer, or -1 on any failure, so RawClient treats a negative value as
// closed.
std::intptr_t connect_to(std::uint16_t port) {
    const SOCKET handle = new_socket();
    if (handle == INVALID_SOCKET) return -1;
    const sockaddr_in address = loopback(port);
    if (::connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::closesocket(handle);
        return -1;
    }
    return static_cast<std::intptr_t>(handle);
}

SOCKET as_socket(std::intptr_t value) { return static_cast<SOCKET>(value); }

}  // namespace

RawClient::RawClient(std::uint16_t port) : socket_(connect_to(port)) {
    // A failed connection leaves socket_ at -1; send, finish_sending, read_to_end and close then
    // do nothing.
    EXPECT_GE(socket_, 0) << "could not connect to port " << port;
}

RawClient::~RawClient() { close(); }

void RawClient::send(std::string_view bytes) {
    // send may take only part of the buffer, so the rest is sent again; an error stops quietly and
    // leaves the remainder unsent.
    while (socket_ >= 0 && !bytes.empty()) {
        const int put = ::send(as_socket(socket_), bytes.data(), static_cast<int>(bytes.size()), 0);
        if (put == SOCKET_ERROR) return;
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
}

// Closing only the sending side marks the request complete while replies can still be read.
void RawClient::finish_sending() {
    if (socket_ >= 0) ::shutdown(as_socket(socket_), SD_SEND);
}

// Reads until the peer closes, an error, or the deadline. The time left is recomputed before each
// poll, so the total wait stays within limit however many chunks arrive.
std::string RawClient::read_to_end(std::chrono::milliseconds limit) {
    std::string bytes;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (socket_ >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        WSAPOLLFD entry{as_socket(socket_), POLLRDNORM, 0};
        if (::WSAPoll(&entry, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[4096];
        const int got = ::recv(as_socket(socket_), buffer, sizeof buffer, 0);
        if (got <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

void RawClient::close() {
    if (socket_ >= 0) ::closesocket(as_socket(socket_));
    socket_ = -1;
}

bool port_accepts(std::uint16_t port) {
    const std::intptr_t handle = connect_to(port);
    if (handle < 0) return false;
    ::closesocket(as_socket(handle));
    return true;
}

bool port_can_be_bound_again(std::uint16_t port) {
    const SOCKET handle = new_socket();
    if (handle == INVALID_SOCKET) return false;
    const BOOL yes = TRUE;
    ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
    const sockaddr_in address = loopback(port);
    const bool bound = ::bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::closesocket(handle);
    return bound;
}

// Handles are multiples of four; a socket is a handle that answers a socket option.
std::set<std::intptr_t> open_sockets() {
    std::set<std::intptr_t> sockets;
    // Only handle values below 65536 are probed; getsockopt fails for any value that is not a
    // socket.
    for (std::intptr_t value = 4; value < (1 << 16); value += 4) {
        int type = 0;
        int size = sizeof type;
        if (::getsockopt(as_socket(value), SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &size) == 0)
            sockets.insert(value);
    }
    return sockets;
}

bool inherited_by_children(std::intptr_t socket) {
    DWORD flags = 0;
    // A socket is a kernel handle, so its inherit flag reads like any other.
    return GetHandleInformation(reinterpret_cast<HANDLE>(socket), &flags) && (flags & HANDLE_FLAG_INHERIT);
}

// Windows has no signal for a write to a gone peer: the write fails, nothing else happens.
BrokenPipeIsFatal::BrokenPipeIsFatal() = default;
BrokenPipeIsFatal::~BrokenPipeIsFatal() = default;

// Sends the whole request, half-closes, and returns what arrives until the server closes or
// read_to_end's default limit passes.
std::string exchange(std::uint16_t port, std::string_view request) {
    RawClient client(port);
    client.send(request);
    client.finish_sending();
    return client.read_to_end();
}

}  // namespace velto::test
