#pragma once
// What the real-window tests share: a private X server with a window manager for each test (so that
// tests running side by side cannot see each other's windows), a private home, and the program
// started in it. Everything started here is ended and reaped by the harness.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/file_io.hpp"

namespace velto::test {

using Env = std::map<std::string, std::string>;
using namespace std::chrono_literals;

// The program as the tests drive it: the shipped entry plus the test hooks (tests/tools/velto_test_shell_main.cpp).
inline std::filesystem::path shell_program() { return VELTO_TEST_SHELL_CURRENT; }
// The program as it ships, which no test switch reaches.
inline std::filesystem::path shipped_program() { return VELTO_SHIPPED_PROGRAM; }

inline bool on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((std::filesystem::path(dir) / name).c_str(), X_OK) == 0) return true;
    return false;
}

inline std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Starts `argv` with exactly `env`, its output into `output` (or /dev/null); extra_fd stays open in
// the child when given.
inline pid_t spawn(std::vector<std::string> argv, const Env& env, const std::string& output = "/dev/null",
                   int extra_fd = -1) {
    std::vector<std::string> env_strings;
    for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (extra_fd >= 0) posix_spawn_file_actions_adddup2(&actions, extra_fd, extra_fd);  // clears CLOEXEC
    pid_t pid = -1;
    auto args = c_strings(argv);
    auto envp = c_strings(env_strings);
    // posix_spawnp looks along the parent's PATH, which is the same one the child gets here.
    int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// The exit code (or 128 + signal) once `pid` has ended, or nothing after `limit`.
inline std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (r < 0) return std::nullopt;
        if (std::chrono::steady_clock::now() > end) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

inline void stop(pid_t pid) {
    if (pid <= 0) return;
    if (kill(pid, SIGTERM) == 0 && wait_exit(pid, 5s)) return;
    kill(pid, SIGKILL);
    wait_exit(pid, 5s);
}

struct ToolResult {
    int code = -1;
    std::string out;
};

class TestHome {
public:
    TestHome() {
        std::random_device rd;
        tag_ = std::to_string(getpid()) + "-" + std::to_string(rd());
        root_ = std::filesystem::temp_directory_path() / ("velto-window-test-" + tag_);
        for (const char* d : {"home", "data", "cache", "config", "runtime"}) std::filesystem::create_directories(root_ / d);
        std::filesystem::permissions(root_ / "runtime", std::filesystem::perms::owner_all);
    }
    ~TestHome() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    const std::filesystem::path& root() const { return root_; }
    const std::string& tag() const { return tag_; }

    Env env(const std::string& display) const {
        Env env{{"DISPLAY", display},
                {"HOME", (root_ / "home").string()},
                {"XDG_DATA_HOME", (root_ / "data").string()},
                {"XDG_CACHE_HOME", (root_ / "cache").string()},
                {"XDG_CONFIG_HOME", (root_ / "config").string()},
                {"XDG_RUNTIME_DIR", (root_ / "runtime").string()},
                {"NO_AT_BRIDGE", "1"},
                {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"}};
        for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LANG"})
            if (const char* v = std::getenv(keep)) env[keep] = v;
        return env;
    }

private:
    std::string tag_;
    std::filesystem::path root_;
};

// A loopback port that was free a moment ago (for a driver or a server the test starts).
inline int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// A private X server with a window manager, for one test.
class XSession {
public:
    // A tool that the session needs and the machine lacks, or nothing.
    static std::optional<std::string> missing_tool() {
        for (const char* tool : {"Xvfb", "openbox", "xdotool", "xprop", "wmctrl"})
            if (!on_path(tool)) return std::string(tool) + " is not installed (scripts/install-deps.sh installs it)";
        return std::nullopt;
    }

    // False with the reason in `why` when the server or the window manager did not come up.
    bool start(const TestHome& home, std::string& why) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        Env env = home.env("");
        env.erase("DISPLAY");
        xvfb_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"},
                      env, (home.root() / "xvfb.log").string(), fds[1]);
        close(fds[1]);
        std::string number;
        char c;
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        auto end = std::chrono::steady_clock::now() + 30s;  // slow when many tests start at once
        while (std::chrono::steady_clock::now() < end) {
            ssize_t n = read(fds[0], &c, 1);
            if (n == 1 && c == '\n') break;
            if (n == 1) number += c;
            else std::this_thread::sleep_for(5ms);
        }
        close(fds[0]);
        if (number.empty()) {
            why = "Xvfb did not start: " + read_file(home.root() / "xvfb.log");
            return false;
        }
        display_ = ":" + number;
        env_ = home.env(display_);
        // The window manager is ready once it has announced itself on the root window. On a loaded
        // machine it can fail to reach a server that has only just come up: it is then started again.
        const auto wm_log = (home.root() / "openbox.log").string();
        wm_ = spawn({"openbox", "--sm-disable"}, env_, wm_log);
        const auto wm_end = std::chrono::steady_clock::now() + 90s;
        for (int starts = 1; std::chrono::steady_clock::now() < wm_end;) {
            if (tool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).out.find("window id") != std::string::npos)
                return true;
            if (wait_exit(wm_, 0ms) && starts < 5) {
                ++starts;
                wm_ = spawn({"openbox", "--sm-disable"}, env_, wm_log);
            }
            std::this_thread::sleep_for(10ms);
        }
        why = "openbox did not start: " + read_file(home.root() / "openbox.log");
        return false;
    }

    ~XSession() {
        stop(wm_);
        stop(xvfb_);
    }

    const Env& env() const { return env_; }
    const std::string& display() const { return display_; }

    ToolResult tool(std::vector<std::string> argv) const {
        char path[] = "/tmp/velto-tool-XXXXXX";
        int fd = mkstemp(path);
        if (fd < 0) return {};
        close(fd);
        ToolResult result;
        pid_t pid = spawn(std::move(argv), env_, path);
        if (pid > 0) result.code = wait_exit(pid, 10s).value_or(-1);
        result.out = read_file(path);
        unlink(path);
        return result;
    }

    // The visible top-level windows of `pid`.
    std::vector<std::string> windows_of(pid_t pid) const {
        std::stringstream out(tool({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}).out);
        std::vector<std::string> ids;
        for (std::string line; std::getline(out, line);)
            if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) ids.push_back(line);
        return ids;
    }

    // The window once it has settled: the window manager unmaps and maps a new window while it
    // reparents it, so one sighting is not enough; it must be seen twice in a row.
    std::optional<std::string> wait_for_window(pid_t pid, std::chrono::milliseconds limit = 30s) const {
        auto end = std::chrono::steady_clock::now() + limit;
        std::vector<std::string> seen;
        while (std::chrono::steady_clock::now() < end) {
            auto ids = windows_of(pid);
            if (!ids.empty() && ids == seen) return ids.front();
            seen = std::move(ids);
            std::this_thread::sleep_for(100ms);
        }
        return std::nullopt;
    }

    std::map<std::string, int> geometry(const std::string& window) const {
        std::stringstream out(tool({"xdotool", "getwindowgeometry", "--shell", window}).out);
        std::map<std::string, int> values;
        for (std::string line; std::getline(out, line);) {
            auto eq = line.find('=');
            if (eq != std::string::npos) values[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
        }
        return values;
    }

    bool iconic(const std::string& window) const {
        return tool({"xprop", "-id", window, "WM_STATE"}).out.find("Iconic") != std::string::npos;
    }

private:
    pid_t xvfb_ = -1, wm_ = -1;
    std::string display_;
    Env env_;
};

template <typename F>
bool eventually(F condition, std::chrono::milliseconds limit = 10s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Test processes are subreapers, so that a program restarted by the program under test becomes their
// child and can be waited for and ended.
inline void become_subreaper() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

// Children of this process running `program` (found through /proc), other than `except`.
inline std::vector<pid_t> children_running(const std::filesystem::path& program, pid_t except = -1) {
    std::vector<pid_t> out;
    std::error_code ec;
    std::filesystem::path wanted = std::filesystem::weakly_canonical(program, ec);
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        pid_t pid = std::atoi(entry.path().filename().c_str());
        if (pid <= 0 || pid == except) continue;
        std::string stat = read_file(entry.path() / "stat");
        auto close_paren = stat.rfind(')');
        if (close_paren == std::string::npos) continue;
        std::stringstream rest(stat.substr(close_paren + 2));
        std::string state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid != getpid() || state == "Z") continue;
        std::error_code link_ec;
        if (std::filesystem::read_symlink(entry.path() / "exe", link_ec) == wanted) out.push_back(pid);
    }
    return out;
}

// The "{version} {pid}" lines that the test builds of the program write to their start log, one per start.
inline std::vector<std::pair<std::string, pid_t>> program_starts(const std::filesystem::path& log) {
    std::vector<std::pair<std::string, pid_t>> out;
    std::stringstream lines(read_file(log));
    std::string version;
    pid_t pid = 0;
    while (lines >> version >> pid) out.emplace_back(version, pid);
    return out;
}

inline std::vector<std::string> cmdline_of(pid_t pid) {
    std::string raw = read_file("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> args;
    std::string current;
    for (char c : raw) {
        if (c == '\0') {
            args.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    return args;
}

// Reaps whatever orphans were handed to this process (web helper processes of programs that ended).
inline void reap_orphans() {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// Skips without a display or without the session's tools; fails when the session does not start.
#define VELTO_START_X_SESSION(x, home)                                                  \
    do {                                                                                \
        if (auto missing = XSession::missing_tool()) GTEST_SKIP() << *missing;         \
        std::string why;                                                                \
        ASSERT_TRUE((x).start(home, why)) << "the private X session did not start: " << why; \
    } while (0)

#define VELTO_REQUIRE_DISPLAY()                                                                         \
    do {                                                                                                \
        if (!std::getenv("DISPLAY"))                                                                    \
            GTEST_SKIP() << "no X display: window tests run under xvfb-run (scripts/test.sh does that)"; \
    } while (0)

}  // namespace velto::test
