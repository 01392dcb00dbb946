// The guard is an abstract Unix socket named from the key: binding it is atomic, and the name vanishes
// with the process that holds it, so a crash leaves nothing stale behind.
#include <errno.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "platform/single_instance.hpp"

namespace velto::platform {
namespace {

constexpr int kIoTimeoutMs = 2000;
constexpr std::size_t kMaxMessage = 1 << 20;

std::string system_error(int code) { return std::strerror(code); }

// Abstract names carry no file permissions: only a peer of the same user counts.
bool same_user(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

sockaddr_un abstract_address(const std::string& key, socklen_t& length) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string name = "velto-instance-" + key;
    name = name.substr(0, sizeof(address.sun_path) - 2);
    std::memcpy(address.sun_path + 1, name.data(), name.size());  // leading NUL: the abstract namespace
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return address;
}

bool wait_for(int fd, short events, int timeout_ms) {
    pollfd p{fd, events, 0};
    int rc;
    do rc = poll(&p, 1, timeout_ms); while (rc < 0 && errno == EINTR);
    return rc > 0;
}

// Reads until the peer shuts its side, within the time limit; a slow or silent peer cannot hang the
// main loop for longer than that.
std::optional<std::string> read_all(int fd) {
    std::string out;
    char buffer[4096];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kIoTimeoutMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !wait_for(fd, POLLIN, static_cast<int>(left.count()))) return std::nullopt;
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return out;
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.size() > kMaxMessage) return std::nullopt;
    }
}

std::string encode(const Handover& handover) {
    return nlohmann::json{{"cwd", handover.working_dir}, {"args", handover.args}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<Handover> decode(const std::string& text) {
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (!value.is_object() || !value.contains("cwd") || !value["cwd"].is_string() || !value.contains("args") ||
        !value["args"].is_array())
        return std::nullopt;
    Handover handover{value["cwd"].get<std::string>(), {}};
    for (const auto& arg : value["args"]) {
        if (!arg.is_string()) return std::nullopt;
        handover.args.push_back(arg.get<std::string>());
    }
    return handover;
}

class SocketGuard final : public InstanceGuard {
public:
    SocketGuard(int fd, std::function<void(Handover)> on_second_start)
        : fd_(fd), on_second_start_(std::move(on_second_start)) {
        source_ = g_unix_fd_add(fd_, G_IO_IN, &SocketGuard::on_ready, this);
    }
    ~SocketGuard() override { release(); }

    void release() override {
        if (source_) g_source_remove(source_);
        source_ = 0;
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    static gboolean on_ready(gint, GIOCondition, gpointer data) {
        auto* self = static_cast<SocketGuard*>(data);
        int peer = accept4(self->fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) return G_SOURCE_CONTINUE;
        if (!same_user(peer)) {
            close(peer);
            return G_SOURCE_CONTINUE;
        }
        std::optional<std::string> text = read_all(peer);
        close(peer);  // the second start waits for this before it ends
        if (!text) return G_SOURCE_CONTINUE;
        if (std::optional<Handover> handover = decode(*text)) self->on_second_start_(std::move(*handover));
        return G_SOURCE_CONTINUE;
    }

    int fd_;
    std::function<void(Handover)> on_second_start_;
    guint source_ = 0;
};

// Hands `mine` to the running instance and waits until it has read it. False: nobody listens.
bool hand_over(const sockaddr_un& address, socklen_t length, const Handover& mine) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw Error("Could not create the single-instance socket: " + system_error(errno));
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        close(fd);
        return false;
    }
    if (!same_user(fd)) {
        close(fd);
        throw Error("The single-instance name is held by another user");
    }
    std::string message = encode(mine);
    std::size_t sent = 0;
    while (sent < message.size()) {
        ssize_t n = send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        sent += static_cast<std::size_t>(n);
    }
    shutdown(fd, SHUT_WR);
    read_all(fd);  // ends when the running instance closes its side
    close(fd);
    return true;
}

}  // namespace

GuardResult acquire_instance_guard(const std::string& key, const Handover& mine,
                                   std::function<void(Handover)> on_second_start) {
    socklen_t length = 0;
    sockaddr_un address = abstract_address(key, length);
    // A holder that is just starting or just ending may refuse the connection: try a few times.
    for (int attempt = 0; attempt < 50; ++attempt) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) throw Error("Could not create the single-instance socket: " + system_error(errno));
        if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
            if (listen(fd, 16) != 0) {
                int code = errno;
                close(fd);
                throw Error("Could not listen on the single-instance socket: " + system_error(code));
            }
            return {std::make_unique<SocketGuard>(fd, std::move(on_second_start))};
        }
        int code = errno;
        close(fd);
        if (code != EADDRINUSE) throw Error("Could not bind the single-instance socket: " + system_error(code));
        if (hand_over(address, length, mine)) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw Error("Could not reach the running instance");
}

}  // namespace velto::platform
