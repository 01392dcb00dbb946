// The POSIX backend of the program runner: posix_spawn, one poll loop over both output pipes, the
// standard-input pipe and a pidfd, and a waiter per child that we stop waiting for.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "base/deadline.hpp"
#include "base/error.hpp"
#include "base/utf8.hpp"
#include "platform/process_runner.hpp"

extern char** environ;

namespace velto::platform {
namespace {

using Environment = std::map<std::string, std::string>;

std::string system_error_text(int error) { return std::strerror(error); }

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// Both ends close-on-exec, so that a child started by another thread at the same moment never holds our
// write end open (it would keep our read from ever seeing its end). Kept above 2 so that the child's
// dup2 onto 0..2 always moves them.
bool make_pipe(Fd& read_end, Fd& write_end) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    for (int& fd : fds) {
        if (fd <= 2) {
            const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
            ::close(fd);
            fd = moved;
        }
    }
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
    return read_end.get() >= 0 && write_end.get() >= 0;
}

Environment current_environment() {
    Environment env;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const auto eq = text.find('=');
        if (eq == std::string_view::npos) continue;
        env.emplace(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
    }
    return env;
}

struct Located {
    std::string path;
    int error = 0;  // 0 when found
};

bool is_executable_file(const std::string& path, int& error) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
        error = errno;
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = EACCES;
        return false;
    }
    if (::access(path.c_str(), X_OK) != 0) {
        error = errno;
        return false;
    }
    return true;
}

// The lookup execvp would make, but along the child's PATH (the C library only searches the parent's).
Located locate_program(const std::string& program, const Environment& env) {
    if (program.empty()) return {"", ENOENT};
    if (program.find('/') != std::string::npos) {
        int error = 0;
        return is_executable_file(program, error) ? Located{program, 0} : Located{"", error};
    }
    const auto it = env.find("PATH");
    const std::string search = it != env.end() ? it->second : "/usr/local/bin:/bin:/usr/bin";
    int remembered = ENOENT;
    std::size_t start = 0;
    while (true) {
        const auto colon = search.find(':', start);
        std::string_view dir = std::string_view(search).substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (dir.empty()) dir = ".";  // an empty entry is the working folder
        std::string candidate;
        candidate.reserve(dir.size() + 1 + program.size());
        candidate.append(dir).append(1, '/').append(program);
        int error = 0;
        if (is_executable_file(candidate, error)) return {candidate, 0};
        // Like execvp: a file that is there but cannot run is reported over "not found".
        if (error == EACCES) remembered = EACCES;
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return {"", remembered};
}

std::string start_error_text(int error) {
    return error == ENOENT || error == ENOTDIR ? "program not found" : system_error_text(error);
}

// Reaps a child that no caller waits for, without ever waiting for any other process. The waiter
// owns nothing but the pid, so it may outlive whoever started the child.
void reap_in_background(pid_t pid) {
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

struct Spawned {
    pid_t pid = -1;
    int error = 0;
};

// `stdio[i]` >= 0 becomes the child's descriptor i; -1 leaves it inherited.
Spawned spawn(const std::string& path, const std::string& program, const std::vector<std::string>& arguments,
              const Environment& env, const int (&stdio)[3], bool own_group = false) {
    std::vector<std::string> env_texts;
    env_texts.reserve(env.size());
    for (const auto& [name, value] : env) env_texts.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& text : env_texts) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_texts{program};
    argv_texts.insert(argv_texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : argv_texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    for (int i = 0; i < 3; ++i) {
        if (stdio[i] >= 0) posix_spawn_file_actions_adddup2(&actions, stdio[i], i);
    }
    // We ignore SIGPIPE ourselves; the child starts with the usual dispositions and no blocked signals.
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &empty);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (own_group) {
        // A group led by the child: what it starts stays in it unless it moves out on purpose.
        posix_spawnattr_setpgroup(&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, flags);

    Spawned result;
    result.error = ::posix_spawn(&result.pid, path.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (result.error != 0) result.pid = -1;
    return result;
}

// A timed-out child that its caller may still end. Not reaped until then: while it is unreaped its pid,
// and so its group id, cannot be given to another process, so the group signal reaches only its tree.
class LinuxOverdueChild final : public OverdueChild {
public:
    explicit LinuxOverdueChild(pid_t pid) : pid_(pid) {}
    ~LinuxOverdueChild() override {
        if (pid_ > 0) reap_in_background(pid_);
    }
    void end_tree() override {
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

private:
    pid_t pid_;
};

void ignore_sigpipe() {
    // A child that closes its input early must give us EPIPE, not end the whole program.
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

class LinuxProcessRunner final : public ProcessRunner {
public:
    explicit LinuxProcessRunner(std::optional<Environment> base) : base_(std::move(base)) { ignore_sigpipe(); }

    std::string run_program_with_timeout(const ProgramRun& run) override;
    std::optional<std::string> start_detached(const std::string& program,
                                              const std::vector<std::string>& arguments) override;

private:
    Environment child_environment(const Environment& overrides) const {
        Environment env = base_ ? *base_ : current_environment();
        for (const auto& [name, value] : overrides) env[name] = value;
        return env;
    }

    std::optional<Environment> base_;
};

std::optional<std::string> LinuxProcessRunner::start_detached(const std::string& program,
                                                              const std::vector<std::string>& arguments) {
    const Environment env = child_environment({});
    const Located located = locate_program(program, env);
    if (located.error != 0) return start_error_text(located.error);
    const Spawned child = spawn(located.path, program, arguments, env, {-1, -1, -1});
    if (child.pid < 0) return start_error_text(child.error);
    reap_in_background(child.pid);
    return std::nullopt;
}

// The child of one run, with the parent's ends of its standard streams.
struct StartedChild {
    pid_t pid;
    Fd out_read, err_read, in_write;
};

StartedChild start_child(const ProgramRun& run, const std::string& path, const Environment& env) {
    const std::string& program = run.program;
    Fd out_read, out_write, err_read, err_write, in_read, in_write;
    if (!make_pipe(out_read, out_write) || !make_pipe(err_read, err_write) ||
        (run.input && !make_pipe(in_read, in_write))) {
        throw Error(failed_to_run_text(program, system_error_text(errno)));
    }
    const Spawned child =
        spawn(path, program, run.arguments, env, {run.input ? in_read.get() : -1, out_write.get(), err_write.get()},
              run.overdue != nullptr);
    if (child.pid < 0) throw Error(failed_to_run_text(program, start_error_text(child.error)));
    return {child.pid, std::move(out_read), std::move(err_read), std::move(in_write)};
}

// Carries the child's standard streams and notices its exit, one poll at a time.
class ChildExchange {
public:
    ChildExchange(StartedChild child, std::string input)
        : pid_(child.pid),
          out_read_(std::move(child.out_read)),
          err_read_(std::move(child.err_read)),
          in_write_(std::move(child.in_write)),
          // A pidfd turns the child's exit into one more descriptor to poll; without one we look every 10 ms.
          pidfd_(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0))),
          input_(std::move(input)) {
        if (in_write_.get() >= 0) {
            ::fcntl(in_write_.get(), F_SETFL, ::fcntl(in_write_.get(), F_GETFL) | O_NONBLOCK);
            if (input_.empty()) in_write_.reset();
        }
    }

    // One pass over whatever is ready; `timeout_ms` 0 only looks.
    void step(int timeout_ms) {
        pollfd fds[4];
        int n = 0;
        int out_i = -1, err_i = -1, in_i = -1, pid_i = -1;
        if (out_read_.get() >= 0) out_i = n, fds[n++] = {out_read_.get(), POLLIN, 0};
        if (err_read_.get() >= 0) err_i = n, fds[n++] = {err_read_.get(), POLLIN, 0};
        if (in_write_.get() >= 0) in_i = n, fds[n++] = {in_write_.get(), POLLOUT, 0};
        if (!exited_ && pidfd_.get() >= 0) pid_i = n, fds[n++] = {pidfd_.get(), POLLIN, 0};
        if (!exited_ && pidfd_.get() < 0) timeout_ms = std::min(timeout_ms, 10);
        const int ready = ::poll(fds, static_cast<nfds_t>(n), timeout_ms);
        if (ready < 0) {
            if (errno != EINTR) failure_ = system_error_text(errno);
            return;
        }
        if (out_i >= 0 && fds[out_i].revents != 0) drain(out_read_, out_);
        if (err_i >= 0 && fds[err_i].revents != 0) drain(err_read_, err_);
        if (in_i >= 0 && fds[in_i].revents != 0) feed();
        if (!exited_ && (pid_i < 0 || fds[pid_i].revents != 0)) try_reap();
    }

    bool finished() const { return exited_ && out_read_.get() < 0 && err_read_.get() < 0; }
    bool exited() const { return exited_; }
    int status() const { return status_; }
    pid_t pid() const { return pid_; }
    const std::string& failure() const { return failure_; }
    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

private:
    void drain(Fd& fd, std::string& sink) {
        char buffer[65536];
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got > 0) sink.append(buffer, static_cast<std::size_t>(got));
        else if (got == 0) fd.reset();
        else if (errno != EINTR && errno != EAGAIN) failure_ = system_error_text(errno);
    }

    void feed() {
        const ssize_t put = ::write(in_write_.get(), input_.data() + written_, input_.size() - written_);
        if (put > 0) {
            written_ += static_cast<std::size_t>(put);
            if (written_ == input_.size()) in_write_.reset();  // the child sees the end of its input
        } else if (put < 0 && errno != EINTR && errno != EAGAIN) {
            failure_ = system_error_text(errno);
        }
    }

    void try_reap() {
        const pid_t r = ::waitpid(pid_, &status_, WNOHANG);
        if (r == pid_) exited_ = true;
        else if (r < 0 && errno != EINTR) failure_ = system_error_text(errno);
    }

    pid_t pid_;
    Fd out_read_, err_read_, in_write_, pidfd_;
    std::string input_;
    std::size_t written_ = 0;
    std::string out_, err_, failure_;
    bool exited_ = false;
    int status_ = 0;
};

// Exchanges with the child until it is done, a failure stops the exchange or `deadline` passes.
void exchange_until(ChildExchange& child, std::chrono::steady_clock::time_point deadline) {
    while (!child.finished() && child.failure().empty()) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            // What is already there when the limit passes still counts: completion wins a tie.
            for (int pass = 0; pass < 64 && !child.finished() && child.failure().empty(); ++pass) child.step(0);
            break;
        }
        child.step(static_cast<int>(std::min<long long>(left, 1000)));
    }
}

// The run's answer from how the exchange ended: the child's output, or its one failure text.
std::string outcome_of(const ChildExchange& child, const ProgramRun& run) {
    const std::string& program = run.program;
    const std::string& failure = child.failure();
    if (!child.exited()) {
        // Not ended, only no longer waited for here; our pipe ends close as the exchange goes.
        if (failure.empty() && run.overdue) {
            *run.overdue = std::make_unique<LinuxOverdueChild>(child.pid());
            throw Error(timed_out_text(program));
        }
        reap_in_background(child.pid());
        if (!failure.empty()) throw Error(failed_to_run_text(program, failure));
        throw Error(timed_out_text(program));
    }
    if (!child.finished()) throw Error(failure.empty() ? timed_out_text(program) : failed_to_run_text(program, failure));
    if (!failure.empty()) throw Error(failed_to_run_text(program, failure));
    const int status = child.status();
    if (WIFSIGNALED(status)) throw Error(exited_with_text(program, signal_status_text(WTERMSIG(status)), child.err()));
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code != 0)
        throw Error(exited_with_text(program, exit_code_status_text(static_cast<std::uint32_t>(code)), child.err()));
    return utf8_lossy(child.out());
}

std::string LinuxProcessRunner::run_program_with_timeout(const ProgramRun& run) {
    const Environment env = child_environment(run.environment);
    const Located located = locate_program(run.program, env);
    if (located.error != 0) throw Error(failed_to_run_text(run.program, start_error_text(located.error)));
    ChildExchange child(start_child(run, located.path, env), run.input.value_or(""));
    exchange_until(child, deadline_after(std::chrono::steady_clock::now(), run.limit_ms));
    return outcome_of(child, run);
}

}  // namespace

std::unique_ptr<ProcessRunner> make_process_runner() { return std::make_unique<LinuxProcessRunner>(std::nullopt); }

std::unique_ptr<ProcessRunner> make_process_runner(std::map<std::string, std::string> base_environment) {
    return std::make_unique<LinuxProcessRunner>(std::move(base_environment));
}

}  // namespace velto::platform
