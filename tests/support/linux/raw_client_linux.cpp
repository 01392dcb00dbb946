/*
 * The POSIX side of the test sockets: RawClient keeps a descriptor in socket_, -1 after a failed
 * connect or a close, and each operation does nothing once it is -1. Free functions probe loopback
 * ports, list the sockets this process holds through /proc/self/fd and check whether one would be
 * inherited. BrokenPipeIsFatal swaps the SIGPIPE disposition for its lifetime.
 */
#include "support/raw_client.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace velto::test {
namespace {

int connect_to(std::uint16_t port) {
    // SOCK_CLOEXEC keeps the test's own sockets out of any child a test starts; on failure the
    // descriptor is closed and -1 returned.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

RawClient::RawClient(std::uint16_t port) : socket_(connect_to(port)) {
    // EXPECT rather than ASSERT: the test goes on with a closed client.
    EXPECT_GE(socket_, 0) << "could not connect to port " << port;
}

RawClient::~RawClient() { close(); }

void RawClient::send(std::string_view bytes) {
    while (socket_ >= 0 && !bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of SIGPIPE;
        // short sends loop until all bytes are out, and any error other than EINTR stops quietly.
        const ssize_t put = ::send(fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (put < 0) {
            if (errno == EINTR) continue;
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
}

void RawClient::finish_sending() {
    // Sends end-of-stream to the server while reading stays possible.
    if (socket_ >= 0) ::shutdown(fd(), SHUT_WR);
}

std::string RawClient::read_to_end(std::chrono::milliseconds limit) {
    std::string bytes;
    // One deadline for the whole read: after 4.2 s of a 5 s limit, the next poll waits at most 800
    // ms.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (socket_ >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd entry{fd(), POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[4096];
        const ssize_t got = ::recv(fd(), buffer, sizeof buffer, 0);
        // Zero means the server closed, negative an error; both end the read with what has
        // arrived.
        if (got <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

void RawClient::close() {
    if (socket_ >= 0) ::close(fd());
    socket_ = -1;
}

bool port_accepts(std::uint16_t port) {
    const int fd = connect_to(port);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool port_can_be_bound_again(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// Each /proc/self/fd entry is a link; sockets read as "socket:[inode]", and the entry's name is
// the descriptor number.
std::set<std::intptr_t> open_sockets() {
    std::set<std::intptr_t> fds;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && target.string().starts_with("socket:")) fds.insert(std::stoi(entry.path().filename().string()));
    }
    return fds;
}

bool inherited_by_children(std::intptr_t socket) {
    // For an invalid descriptor fcntl returns -1, whose bits include FD_CLOEXEC, so the answer is
    // false.
    return !(::fcntl(static_cast<int>(socket), F_GETFD) & FD_CLOEXEC);
}

BrokenPipeIsFatal::BrokenPipeIsFatal() {
    struct sigaction previous{};
    struct sigaction fatal{};
    fatal.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &fatal, &previous);
    // The lambda holds a copy of the old disposition so the destructor can put it back.
    restore_ = [previous] { ::sigaction(SIGPIPE, &previous, nullptr); };
}

BrokenPipeIsFatal::~BrokenPipeIsFatal() { restore_(); }

std::string exchange(std::uint16_t port, std::string_view request) {
    // The client is destroyed on return, which closes its socket.
    RawClient client(port);
    client.send(request);
    client.finish_sending();
    return client.read_to_end();
}

}  // namespace velto::test
