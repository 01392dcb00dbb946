// The guard is a Unix socket in the user's runtime folder ($XDG_RUNTIME_DIR, else a folder of our own
// in the temporary folder), and that folder must be the user's alone: nobody else can take the name
// first, reach the running instance or read what a later start hands over. A lock on a file beside the
// socket decides who holds the guard; the lock goes with the process, so a crashed holder leaves only
// a socket file, which the next holder replaces.
#include <errno.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <list>
#include <thread>

#include "base/error.hpp"
#include "platform/single_instance.hpp"

namespace velto::platform {
namespace {

namespace fs = std::filesystem;

// How long a hand-over may take, on either side. The running instance reads every connection as its
// bytes arrive, so a connection that sends nothing costs its main loop nothing meanwhile.
constexpr int kHandoverLimitMs = 2000;
constexpr std::size_t kMaxMessage = 1 << 20;
// Connections being read at once; more are turned away until one of them ends.
constexpr std::size_t kMaxPendingConnections = 16;

std::string system_error(int code) { return std::strerror(code); }

// The running instance and a later start must be the same user (root may enter any folder).
bool same_user(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

// A folder, not a link, of this user that no other user may enter, read or write.
void require_private_folder(const fs::path& folder) {
    struct stat st{};
    if (lstat(folder.c_str(), &st) != 0)
        throw Error("The single-instance folder " + folder.string() + " cannot be read: " + system_error(errno));
    if (!S_ISDIR(st.st_mode)) throw Error("The single-instance folder " + folder.string() + " is not a folder");
    if (st.st_uid != getuid())
        throw Error("The single-instance folder " + folder.string() + " belongs to another user");
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        throw Error("The single-instance folder " + folder.string() + " is open to other users (mode " + mode + ")");
    }
}

fs::path guard_folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        require_private_folder(runtime);
        return runtime;
    }
    const char* temp = std::getenv("TMPDIR");
    fs::path folder = fs::path(temp && temp[0] == '/' ? temp : "/tmp") /
                      ("velto-" + std::to_string(static_cast<unsigned long>(getuid())));
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw Error("Could not create the single-instance folder " + folder.string() + ": " + system_error(errno));
    require_private_folder(folder);
    return folder;
}

struct GuardPaths {
    fs::path lock;
    sockaddr_un address{};
    socklen_t address_length = 0;
    fs::path socket;
};

GuardPaths guard_paths(const std::string& key) {
    std::string name = "velto-instance-";
    for (char c : key) name += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ? c : '_';
    const fs::path folder = guard_folder();
    GuardPaths paths;
    paths.lock = folder / (name + ".lock");
    paths.socket = folder / (name + ".socket");
    const std::string& text = paths.socket.native();
    if (text.size() >= sizeof(paths.address.sun_path))
        throw Error("The single-instance socket's path is too long: " + text);
    paths.address.sun_family = AF_UNIX;
    std::memcpy(paths.address.sun_path, text.c_str(), text.size() + 1);
    paths.address_length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + text.size() + 1);
    return paths;
}

bool wait_for(int fd, short events, int timeout_ms) {
    pollfd p{fd, events, 0};
    int rc;
    do rc = poll(&p, 1, timeout_ms); while (rc < 0 && errno == EINTR);
    return rc > 0;
}

class SocketGuard final : public InstanceGuard {
public:
    SocketGuard(int listener, int lock, fs::path socket, std::function<void(Handover)> on_second_start)
        : listener_(listener), lock_(lock), socket_(std::move(socket)), on_second_start_(std::move(on_second_start)) {
        source_ = g_unix_fd_add(listener_, G_IO_IN, &SocketGuard::on_connection, this);
    }
    ~SocketGuard() override { release(); }

    void release() override {
        while (!connections_.empty()) drop(connections_.front());
        if (source_) g_source_remove(source_);
        source_ = 0;
        if (listener_ < 0) return;
        // The name goes while the lock is still ours, so it is never another holder's file.
        unlink(socket_.c_str());
        close(listener_);
        close(lock_);
        listener_ = lock_ = -1;
    }

private:
    // One later start being read: bytes are taken as they arrive, until it shuts its side.
    struct Connection {
        SocketGuard* owner;
        int fd;
        std::string text;
        guint watch = 0;
        guint timer = 0;
    };

    static gboolean on_connection(gint, GIOCondition, gpointer data) {
        auto* self = static_cast<SocketGuard*>(data);
        for (;;) {
            int peer = accept4(self->listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (peer < 0) break;  // none left (or a peer that went away meanwhile)
            if (!same_user(peer) || self->connections_.size() >= kMaxPendingConnections) {
                close(peer);
                continue;
            }
            auto* connection = new Connection{self, peer, {}};
            self->connections_.push_back(connection);
            connection->watch = g_unix_fd_add(peer, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                              &SocketGuard::on_bytes, connection);
            connection->timer = g_timeout_add(kHandoverLimitMs, &SocketGuard::on_time_up, connection);
        }
        return G_SOURCE_CONTINUE;
    }

    static gboolean on_bytes(gint, GIOCondition, gpointer data) {
        auto* connection = static_cast<Connection*>(data);
        SocketGuard* self = connection->owner;
        char buffer[4096];
        for (;;) {
            ssize_t n = recv(connection->fd, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
            if (n < 0 || connection->text.size() + static_cast<std::size_t>(n) > kMaxMessage) {
                self->drop(connection);
                return G_SOURCE_REMOVE;
            }
            if (n == 0) break;
            connection->text.append(buffer, static_cast<std::size_t>(n));
        }
        std::optional<Handover> handover = parse_handover_message(connection->text);
        self->drop(connection);  // the later start waits for this before it ends
        if (handover) self->on_second_start_(std::move(*handover));
        return G_SOURCE_REMOVE;
    }

    static gboolean on_time_up(gpointer data) {
        auto* connection = static_cast<Connection*>(data);
        connection->timer = 0;  // this source ends with the return below
        connection->owner->drop(connection);
        return G_SOURCE_REMOVE;
    }

    void drop(Connection* connection) {
        if (connection->watch) g_source_remove(connection->watch);
        if (connection->timer) g_source_remove(connection->timer);
        close(connection->fd);
        connections_.remove(connection);
        delete connection;
    }

    int listener_;
    int lock_;
    fs::path socket_;
    std::function<void(Handover)> on_second_start_;
    guint source_ = 0;
    std::list<Connection*> connections_;
};

// Reads until the peer closes its side, within the time limit.
void wait_until_read(int fd) {
    char buffer[256];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHandoverLimitMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !wait_for(fd, POLLIN, static_cast<int>(left.count()))) return;
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
    }
}

// Hands `mine` to the running instance and waits until it has read it. False: nobody listens.
bool hand_over(const GuardPaths& paths, const Handover& mine) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw Error("Could not create the single-instance socket: " + system_error(errno));
    if (connect(fd, reinterpret_cast<const sockaddr*>(&paths.address), paths.address_length) != 0) {
        close(fd);
        return false;
    }
    if (!same_user(fd)) {
        close(fd);
        throw Error("The single-instance socket " + paths.socket.string() + " is held by another user");
    }
    std::string message = handover_message(mine);
    std::size_t sent = 0;
    while (sent < message.size()) {
        ssize_t n = send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        sent += static_cast<std::size_t>(n);
    }
    shutdown(fd, SHUT_WR);
    wait_until_read(fd);
    close(fd);
    return true;
}

// The listening socket of the guard's holder, in place of whatever a crashed holder left there.
int listen_at(const GuardPaths& paths) {
    unlink(paths.socket.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) throw Error("Could not create the single-instance socket: " + system_error(errno));
    if (bind(fd, reinterpret_cast<const sockaddr*>(&paths.address), paths.address_length) != 0 || listen(fd, 16) != 0) {
        int code = errno;
        close(fd);
        throw Error("Could not listen on the single-instance socket " + paths.socket.string() + ": " + system_error(code));
    }
    return fd;
}

}  // namespace

GuardResult acquire_instance_guard(const std::string& key, const Handover& mine,
                                   std::function<void(Handover)> on_second_start) {
    const GuardPaths paths = guard_paths(key);
    // A holder that is just starting or just ending may not answer yet: try a few times.
    for (int attempt = 0; attempt < 50; ++attempt) {
        int lock = open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lock < 0)
            throw Error("Could not open the single-instance lock " + paths.lock.string() + ": " + system_error(errno));
        if (flock(lock, LOCK_EX | LOCK_NB) == 0) {
            try {
                return {std::make_unique<SocketGuard>(listen_at(paths), lock, paths.socket, std::move(on_second_start))};
            } catch (...) {
                close(lock);
                throw;
            }
        }
        int code = errno;
        close(lock);
        if (code != EWOULDBLOCK)
            throw Error("Could not lock " + paths.lock.string() + ": " + system_error(code));
        if (hand_over(paths, mine)) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw Error("Could not reach the running instance");
}

}  // namespace velto::platform
