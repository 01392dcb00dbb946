/*
 * The Linux versions of the test_system helpers used by the in-memory runner, the raw client and
 * the fake program: PATH lookup rules, file identity, single-write log appends, the process's
 * environment and arguments, running /bin/sh for the fake wsl.exe, turning SIGINT and SIGTERM into
 * a blocking wait, and whole reads and writes of the standard streams.
 */
#include "support/test_system.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace velto::test::test_system {
namespace {

// Loops because write may take only part of the bytes; EINTR retries, any other error drops the
// rest silently.
void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
}

}  // namespace

char path_list_separator() { return ':'; }

// Needs execute permission and a regular file, so a searchable directory doesn't count as a
// program.
bool is_program_file(const std::filesystem::path& file) {
    std::error_code ec;
    return ::access(file.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(file, ec);
}

void install_program(const std::filesystem::path& program, const std::filesystem::path& as) {
    // std::filesystem::create_symlink throws if `as` already exists.
    std::filesystem::create_symlink(program, as);
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    // Any error, such as a missing file, answers false.
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec);
}

void append_to_file(const std::filesystem::path& file, std::string_view text) {
    // Opened per call; if it can't be opened the text is dropped.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    // One write with O_APPEND: what concurrent writers append never interleaves.
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}

std::int64_t process_id() { return ::getpid(); }

std::vector<std::string> program_arguments(int argc, char** argv) { return {argv, argv + argc}; }

std::map<std::string, std::string> environment_variables() {
    std::map<std::string, std::string> out;
    // Split at the first '=', so "A=b=c" gives A the value "b=c"; entries with no '=' are skipped.
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        const auto eq = text.find('=');
        if (eq != std::string::npos) out[text.substr(0, eq)] = text.substr(eq + 1);
    }
    return out;
}

int run_unix_shell(const std::vector<std::string>& arguments, const std::string& home,
                   const std::optional<std::string>& script) {
    std::vector<std::string> sh_args{"sh"};
    sh_args.insert(sh_args.end(), arguments.begin(), arguments.end());
    // Set in this process's own environment so that execv and the forked child inherit HOME and
    // the fixed PATH.
    if (!home.empty()) ::setenv("HOME", home.c_str(), 1);
    ::setenv("PATH", "/usr/local/bin:/usr/bin:/bin", 1);
    std::vector<char*> argv;
    for (auto& a : sh_args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (!script) {
        ::execv("/bin/sh", argv.data());
        std::perror("fake wsl.exe: /bin/sh");
        return 127;
    }
    // The script was read for the log already: hand it to the shell through a pipe of our own.
    int fds[2];
    // 126 if the pipe can't be made; 127 if the child's exec fails.
    if (::pipe(fds) != 0) return 126;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[0], 0);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execv("/bin/sh", argv.data());
        _exit(127);
    }
    ::close(fds[0]);
    ::signal(SIGPIPE, SIG_IGN);
    write_all(fds[1], *script);
    ::close(fds[1]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal is passed on by raising the same signal here, so whoever waits on
    // this process sees that signal and not an exit code.
    if (WIFSIGNALED(status)) {
        ::signal(WTERMSIG(status), SIG_DFL);
        ::raise(WTERMSIG(status));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

namespace {
sigset_t stop_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}
}  // namespace

void hold_stop_requests() {
    // Blocked in this thread and so in every thread it starts; the waiting thread takes them.
    const sigset_t signals = stop_signals();
    // SIGPIPE is ignored too, so writes to a closed pipe or socket fail with EPIPE.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
}

// Works only after hold_stop_requests has blocked both signals; which one arrived is not returned.
void wait_for_stop_request() {
    const sigset_t signals = stop_signals();
    int received = 0;
    sigwait(&signals, &received);
}

std::string read_standard_input() {
    std::string text;
    char buffer[65536];
    ssize_t got;
    // Reads until end of input; EINTR retries, other errors end with what was read.
    while ((got = ::read(0, buffer, sizeof buffer)) != 0) {
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

// `stream` is the descriptor number, 1 or 2.
void write_standard_stream(int stream, std::string_view bytes) { write_all(stream, bytes); }

}  // namespace velto::test::test_system
