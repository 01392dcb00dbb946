// The Windows backend of the program runner. A child starts suspended without a console window, in
// a job object of its own that ends its whole tree when the job is terminated or our last handle to
// it goes, and inherits exactly its three standard handles. Our ends of its pipes are overlapped
// named pipes, so one thread waits on both outputs, the input and the child's exit at once.
//
// A batch file (npm.cmd) runs through cmd.exe, which reads its command line as a script: an argument
// holding a character that cmd.exe gives a meaning (% ^ & | < > ! ( ) quotation marks, line breaks)
// is refused and nothing is started.
#include <algorithm>
#include <array>
#include <chrono>
#include <cwchar>
#include <map>
#include <cwctype>
#include <random>
#include <utility>

#include "base/deadline.hpp"
#include "base/error.hpp"
#include "base/utf8.hpp"
#include "platform/process_runner.hpp"
#include "platform/search_path.hpp"
#include "platform/windows/private_security.hpp"
#include "platform/windows/unique_handle.hpp"
#include "platform/windows/wide_text.hpp"

namespace velto::platform {
namespace {

using windows::UniqueHandle;
using windows::to_utf8;
using windows::to_wide;

std::string last_error_text() { return windows::system_error_text(GetLastError()); }

// Windows compares variable names without regard to letter case.
struct NameLess {
    bool operator()(const std::wstring& a, const std::wstring& b) const {
        return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
               CSTR_LESS_THAN;
    }
};
using WideEnvironment = std::map<std::wstring, std::wstring, NameLess>;

WideEnvironment current_environment() {
    WideEnvironment env;
    wchar_t* block = GetEnvironmentStringsW();
    if (!block) return env;
    for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
        const std::wstring_view text(entry);
        // Names may begin with "=" (the per-drive folders "=C:=C:\..."): the separator comes later.
        const auto eq = text.find(L'=', 1);
        if (eq == std::wstring_view::npos) continue;
        env.emplace(std::wstring(text.substr(0, eq)), std::wstring(text.substr(eq + 1)));
    }
    FreeEnvironmentStringsW(block);
    return env;
}

// "name=value\0" ... "\0", in the sorted order the system expects.
std::wstring environment_block(const WideEnvironment& env) {
    std::wstring block;
    for (const auto& [name, value] : env) {
        block += name;
        block += L'=';
        block += value;
        block += L'\0';
    }
    if (block.empty()) block += L'\0';
    block += L'\0';
    return block;
}

std::wstring system_folder() {
    wchar_t folder[MAX_PATH];
    const UINT size = GetSystemDirectoryW(folder, MAX_PATH);
    return size > 0 && size < MAX_PATH ? std::wstring(folder, size) : std::wstring(L"C:\\Windows\\System32");
}

bool is_file(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool names_a_folder(const std::wstring& program) { return program.find_first_of(L"\\/:") != std::wstring::npos; }

bool has_extension(const std::wstring& program) {
    const auto slash = program.find_last_of(L"\\/:");
    const auto dot = program.rfind(L'.');
    return dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash);
}

// The program's file: a path as it stands, a bare name along the child's PATH (never the working
// folder, which anyone may have put a file of that name in). A name without extension also tries
// ".exe", as the system's start does.
std::optional<std::wstring> locate_program(const std::string& program, const std::optional<std::wstring>& path) {
    if (program.empty()) return std::nullopt;
    const std::wstring name = to_wide(program);
    const auto try_file = [&](const std::wstring& candidate) -> std::optional<std::wstring> {
        if (is_file(candidate)) return candidate;
        if (!has_extension(candidate) && is_file(candidate + L".exe")) return candidate + L".exe";
        return std::nullopt;
    };
    if (names_a_folder(name)) return try_file(name);
    std::vector<std::wstring> folders;
    if (path) {
        for (const std::string& entry : split_search_path(to_utf8(*path)))
            if (!entry.empty()) folders.push_back(to_wide(entry));
    } else {
        folders.push_back(system_folder());
    }
    for (std::wstring folder : folders) {
        if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
        if (auto found = try_file(folder + name)) return found;
    }
    return std::nullopt;
}

bool is_batch_file(const std::wstring& path) {
    if (path.size() < 4) return false;
    std::wstring extension = path.substr(path.size() - 4);
    for (wchar_t& c : extension) c = static_cast<wchar_t>(std::towlower(c));
    return extension == L".cmd" || extension == L".bat";
}

// What cmd.exe reads as more than text on its command line, quoted or not: variable references,
// escapes, command separators, redirections, delayed expansion, blocks, quotation marks that would
// end our own quoting, and anything that ends a line.
std::optional<char> cmd_code_character(std::string_view text) {
    for (const char c : text) {
        if (std::string_view("%^&|<>!()\"").find(c) != std::string_view::npos) return c;
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return c;
    }
    return std::nullopt;
}

std::string describe(char c) {
    if (c == '\n') return "a line break";
    if (c == '\r') return "a carriage return";
    if (static_cast<unsigned char>(c) < 0x20) return "a control character";
    return std::string("\"") + c + "\"";
}

// Inside cmd.exe a blank, comma, semicolon or equals sign splits a batch file's arguments, so an
// argument with any of them is quoted; the batch file hands it on with its quotes, and the program it
// runs reads it by the C runtime's rules, which want trailing backslashes doubled before the mark.
std::string cmd_argument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t,;=") == std::string::npos) return argument;
    std::size_t trailing = 0;
    while (trailing < argument.size() && argument[argument.size() - 1 - trailing] == '\\') ++trailing;
    return "\"" + argument + std::string(trailing, '\\') + "\"";
}

struct Launch {
    std::wstring application;
    std::wstring command_line;
};

// Why cmd.exe must not be given this batch file with these arguments, if it must not.
std::optional<std::string> cmd_refusal(const std::string& located, const std::vector<std::string>& arguments) {
    // The path is run quoted, where blocks mean nothing ("Program Files (x86)"), but expansion still works.
    if (const auto c = cmd_code_character(located); c && *c != '(' && *c != ')')
        return "its path holds " + describe(*c) + ", which cmd.exe would read as code";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (const auto c = cmd_code_character(arguments[i]))
            return "argument " + std::to_string(i + 1) + " holds " + describe(*c) + ", which cmd.exe would read as code";
    }
    return std::nullopt;
}

// The application and command line for a located program, or why it must not run.
std::optional<std::string> prepare_launch(const std::wstring& located, const std::vector<std::string>& arguments,
                                          Launch& launch) {
    const std::string located_text = to_utf8(located);
    if (!is_batch_file(located)) {
        launch = {located, to_wide(windows_command_line(located_text, arguments))};
        return std::nullopt;
    }
    if (auto refusal = cmd_refusal(located_text, arguments)) return refusal;
    // /d: no AutoRun commands; /v:off: no delayed expansion; /s /c "...": the outer quotation marks
    // are taken off and the rest runs as it stands.
    std::string inner = "\"" + located_text + "\"";
    for (const std::string& argument : arguments) inner += " " + cmd_argument(argument);
    const std::wstring cmd = system_folder() + L"\\cmd.exe";
    launch = {cmd, L"\"" + cmd + L"\" /d /v:off /s /c \"" + to_wide(inner) + L"\""};
    return std::nullopt;
}

// A job whose processes all end when it is terminated or when its last handle closes.
UniqueHandle make_tree_job() {
    UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
    if (!job) return job;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) job.reset();
    return job;
}

// Lets go of a job without ending what still runs in it (a program the child started on purpose,
// such as an app a relaunch script opens).
void release_job(UniqueHandle& job) {
    if (!job) return;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
    job.reset();
}

struct Child {
    UniqueHandle process;
    UniqueHandle job;  // empty when the system refused one: then only the child itself can be ended
};

void end_tree_of(Child& child) {
    if (child.job) TerminateJobObject(child.job.get(), 1);
    else if (child.process) TerminateProcess(child.process.get(), 1);
    if (child.process) WaitForSingleObject(child.process.get(), 5000);
    child.job.reset();
    child.process.reset();
}

class WindowsOverdueChild final : public OverdueChild {
public:
    explicit WindowsOverdueChild(Child child) : child_(std::move(child)) {}
    ~WindowsOverdueChild() override { release_job(child_.job); }
    void end_tree() override { end_tree_of(child_); }

private:
    Child child_;
};

struct StartOptions {
    DWORD flags = 0;
    // The child's standard handles, inherited and nothing else; none: it inherits no handle at all.
    std::optional<std::array<HANDLE, 3>> stdio;
    const std::wstring* environment = nullptr;
    bool in_job = false;
};

struct Started {
    Child child;
    std::optional<std::string> error;
};

Started start_process(const Launch& launch, const StartOptions& options) {
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    std::vector<unsigned char> attribute_storage;
    std::array<HANDLE, 3> inherited{};
    std::size_t inherited_count = 0;
    if (options.stdio) {
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = (*options.stdio)[0];
        startup.StartupInfo.hStdOutput = (*options.stdio)[1];
        startup.StartupInfo.hStdError = (*options.stdio)[2];
        for (HANDLE handle : *options.stdio) {
            if (std::find(inherited.begin(), inherited.begin() + inherited_count, handle) == inherited.begin() + inherited_count)
                inherited[inherited_count++] = handle;
        }
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attribute_storage.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_storage.data());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size) ||
            !UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                       inherited_count * sizeof(HANDLE), nullptr, nullptr)) {
            return {{}, last_error_text()};
        }
        startup.lpAttributeList = list;
    }
    std::wstring command_line = launch.command_line;  // the call may write into it
    std::wstring environment = options.environment ? *options.environment : std::wstring();
    PROCESS_INFORMATION info{};
    const DWORD flags = options.flags | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED |
                        (options.stdio ? EXTENDED_STARTUPINFO_PRESENT : 0);
    const BOOL created = CreateProcessW(launch.application.c_str(), command_line.data(), nullptr, nullptr,
                                        options.stdio ? TRUE : FALSE, flags,
                                        options.environment ? environment.data() : nullptr, nullptr,
                                        &startup.StartupInfo, &info);
    const DWORD error = GetLastError();
    if (startup.lpAttributeList) DeleteProcThreadAttributeList(startup.lpAttributeList);
    if (!created) {
        return {{}, error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? "program not found"
                                                                               : windows::system_error_text(error)};
    }
    Started started;
    started.child.process.reset(info.hProcess);
    UniqueHandle thread(info.hThread);
    if (options.in_job) {
        // Joined before its first instruction, so everything it starts is in the job as well.
        started.child.job = make_tree_job();
        if (started.child.job && !AssignProcessToJobObject(started.child.job.get(), info.hProcess))
            started.child.job.reset();
    }
    ResumeThread(thread.get());
    return started;
}

// One end of a named pipe that we read from (an output of the child) or write to (its input), with at
// most one overlapped operation in flight.
class Channel {
public:
    Channel() = default;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    ~Channel() { close(); }

    // Our end, overlapped, and the child's end, synchronous and not yet inheritable.
    std::optional<std::string> open(bool child_writes, UniqueHandle& child_end) {
        reading_ = child_writes;
        std::random_device random;
        for (int attempt = 0; attempt < 16; ++attempt) {
            const std::wstring name = L"\\\\.\\pipe\\velto-run-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                      std::to_wstring(random()) + L"-" + std::to_wstring(random());
            const DWORD direction = child_writes ? PIPE_ACCESS_INBOUND : PIPE_ACCESS_OUTBOUND;
            // One instance, closed to other users, taken by our own client at once: nobody else can
            // get between us and the child.
            windows::PrivateSecurity security(false);
            pipe_.reset(CreateNamedPipeW(name.c_str(), direction | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                         PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                         65536, 65536, 0, security.attributes()));
            if (!pipe_) {
                if (GetLastError() == ERROR_ACCESS_DENIED || GetLastError() == ERROR_PIPE_BUSY) continue;  // name taken
                return last_error_text();
            }
            child_end.reset(CreateFileW(name.c_str(),
                                        child_writes ? GENERIC_WRITE | FILE_READ_ATTRIBUTES : GENERIC_READ | FILE_WRITE_ATTRIBUTES,
                                        0, nullptr, OPEN_EXISTING, 0, nullptr));
            if (!child_end) return last_error_text();
            event_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
            if (!event_) return last_error_text();
            return std::nullopt;
        }
        return last_error_text();
    }

    bool is_open() const { return static_cast<bool>(pipe_); }
    bool pending() const { return pending_; }
    HANDLE event() const { return event_.get(); }

    // Starts the next read; false with `failure` set when it cannot.
    void start_read(std::string& failure) {
        buffer_.resize(65536);
        begin(ReadFile(pipe_.get(), buffer_.data(), static_cast<DWORD>(buffer_.size()), nullptr, prepare()), failure);
    }

    void start_write(std::string_view bytes, std::string& failure) {
        begin(WriteFile(pipe_.get(), bytes.data(), static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 65536)), nullptr,
                        prepare()),
              failure);
    }

    // The operation in flight has finished (its event is set): the bytes it moved, or 0 when the
    // other end is gone (the channel is then closed).
    DWORD finish(std::string& failure) {
        pending_ = false;
        DWORD moved = 0;
        if (GetOverlappedResult(pipe_.get(), &overlapped_, &moved, FALSE)) return moved;
        const DWORD error = GetLastError();
        if (error == ERROR_BROKEN_PIPE && reading()) {
            close();
            return 0;
        }
        failure = windows::system_error_text(error);
        close();
        return 0;
    }

    const char* data() const { return buffer_.data(); }

    // Any operation in flight is cancelled and waited for: the system must be done with our buffer.
    void close() {
        if (pending_) {
            CancelIoEx(pipe_.get(), &overlapped_);
            DWORD ignored = 0;
            GetOverlappedResult(pipe_.get(), &overlapped_, &ignored, TRUE);
            pending_ = false;
        }
        pipe_.reset();
    }

private:
    bool reading() const { return reading_; }

    OVERLAPPED* prepare() {
        overlapped_ = OVERLAPPED{};
        overlapped_.hEvent = event_.get();
        ResetEvent(event_.get());
        return &overlapped_;
    }

    void begin(BOOL done, std::string& failure) {
        // Done at once or queued, the event tells when to collect the result.
        if (done || GetLastError() == ERROR_IO_PENDING) {
            pending_ = true;
            return;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_BROKEN_PIPE && reading()) {
            close();
            return;
        }
        failure = windows::system_error_text(error);
        close();
    }

    UniqueHandle pipe_, event_;
    OVERLAPPED overlapped_{};
    std::vector<char> buffer_;
    bool pending_ = false;
    bool reading_ = false;
};

// Carries the child's standard streams and notices its exit, one wait at a time.
class ChildExchange {
public:
    ChildExchange(Child& child, Channel& out, Channel& err, Channel& in, std::string input)
        : child_(child), out_(out), err_(err), in_(in), input_(std::move(input)) {
        if (in_.is_open() && input_.empty()) in_.close();
    }

    bool finished() const { return exited_ && !out_.is_open() && !err_.is_open(); }
    // Ends every operation in flight while the input they may still read from is alive.
    void close_channels() {
        out_.close();
        err_.close();
        in_.close();
    }
    bool exited() const { return exited_; }
    DWORD exit_code() const { return exit_code_; }
    const std::string& failure() const { return failure_; }
    const std::string& out() const { return out_text_; }
    const std::string& err() const { return err_text_; }

    // One wait for whatever comes first; `timeout_ms` 0 only looks. False when nothing was ready.
    bool step(DWORD timeout_ms) {
        keep_busy(out_);
        keep_busy(err_);
        if (in_.is_open() && !in_.pending() && failure_.empty()) in_.start_write(std::string_view(input_).substr(written_), failure_);
        if (!failure_.empty()) return true;
        HANDLE handles[4];
        Channel* channels[4] = {};
        DWORD count = 0;
        for (Channel* channel : {&out_, &err_, &in_}) {
            if (channel->is_open() && channel->pending()) {
                channels[count] = channel;
                handles[count++] = channel->event();
            }
        }
        if (!exited_) handles[count++] = child_.process.get();
        if (count == 0) return false;
        const DWORD ready = WaitForMultipleObjects(count, handles, FALSE, timeout_ms);
        if (ready == WAIT_TIMEOUT) return false;
        if (ready >= WAIT_OBJECT_0 + count) {
            failure_ = last_error_text();
            return true;
        }
        Channel* channel = channels[ready - WAIT_OBJECT_0];
        if (!channel) {
            exited_ = true;
            GetExitCodeProcess(child_.process.get(), &exit_code_);
            return true;
        }
        const DWORD moved = channel->finish(failure_);
        if (channel == &out_) out_text_.append(channel->data(), moved);
        else if (channel == &err_) err_text_.append(channel->data(), moved);
        else if (channel->is_open() && (written_ += moved) == input_.size()) in_.close();  // the child sees its end
        return true;
    }

private:
    void keep_busy(Channel& channel) {
        if (channel.is_open() && !channel.pending() && failure_.empty()) channel.start_read(failure_);
    }

    Child& child_;
    Channel &out_, &err_, &in_;
    std::string input_;
    std::size_t written_ = 0;
    std::string out_text_, err_text_, failure_;
    bool exited_ = false;
    DWORD exit_code_ = 0;
};

void exchange_until(ChildExchange& exchange, std::chrono::steady_clock::time_point deadline) {
    while (!exchange.finished() && exchange.failure().empty()) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            // What is already there when the limit passes still counts: completion wins a tie.
            for (int pass = 0; pass < 64 && !exchange.finished() && exchange.failure().empty(); ++pass)
                if (!exchange.step(0)) break;
            break;
        }
        exchange.step(static_cast<DWORD>(std::min<long long>(left, 1000)));
    }
}

class WindowsProcessRunner final : public ProcessRunner {
public:
    explicit WindowsProcessRunner(std::optional<std::map<std::string, std::string>> base) {
        if (base) {
            base_.emplace();
            for (const auto& [name, value] : *base) (*base_)[to_wide(name)] = to_wide(value);
        }
    }

    std::string run_program_with_timeout(const ProgramRun& run) override;
    std::optional<std::string> start_detached(const std::string& program,
                                              const std::vector<std::string>& arguments) override {
        return start_unwatched(program, arguments, CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP);
    }
    std::optional<std::string> start_in_new_console(const std::string& program,
                                                    const std::vector<std::string>& arguments) override {
        return start_unwatched(program, arguments, CREATE_NEW_CONSOLE | CREATE_NEW_PROCESS_GROUP);
    }

private:
    // The child's variables; nothing when it simply inherits ours.
    std::optional<WideEnvironment> child_environment(const std::map<std::string, std::string>& overrides) const {
        if (!base_ && overrides.empty()) return std::nullopt;
        WideEnvironment env = base_ ? *base_ : current_environment();
        for (const auto& [name, value] : overrides) {
            const std::wstring wide_name = to_wide(name);
            env.erase(wide_name);  // "Path" and "PATH" are one variable
            env.emplace(wide_name, to_wide(value));
        }
        return env;
    }

    std::optional<std::wstring> child_path(const std::optional<WideEnvironment>& env) const {
        if (env) {
            const auto it = env->find(L"PATH");
            if (it == env->end()) return std::nullopt;
            return it->second;
        }
        std::wstring value(32768, L'\0');
        const DWORD got = GetEnvironmentVariableW(L"PATH", value.data(), static_cast<DWORD>(value.size()));
        if (got == 0 || got >= value.size()) return std::nullopt;
        value.resize(got);
        return value;
    }

    // Nobody waits for these; the handles go at once and the system keeps nothing of them for us.
    std::optional<std::string> start_unwatched(const std::string& program, const std::vector<std::string>& arguments,
                                               DWORD flags) const {
        const auto env = child_environment({});
        const std::optional<std::wstring> located = locate_program(program, child_path(env));
        if (!located) return std::string("program not found");
        Launch launch;
        if (auto refusal = prepare_launch(*located, arguments, launch)) return refusal;
        const std::wstring block = env ? environment_block(*env) : std::wstring();
        Started started = start_process(launch, {flags, std::nullopt, env ? &block : nullptr, false});
        return started.error;
    }

    std::optional<WideEnvironment> base_;
};

std::string outcome_of(ChildExchange& exchange, Child& child, const ProgramRun& run) {
    const std::string& program = run.program;
    exchange.close_channels();
    if (!exchange.finished()) {
        // No longer waited for. A run that asked to keep the child gets it still running; otherwise
        // the child and all it started end here, instead of running on with nobody to end them.
        const bool timed_out = exchange.failure().empty();
        if (timed_out && run.overdue && !exchange.exited()) {
            *run.overdue = std::make_unique<WindowsOverdueChild>(std::move(child));
        } else {
            end_tree_of(child);
        }
        throw Error(timed_out ? timed_out_text(program) : failed_to_run_text(program, exchange.failure()));
    }
    release_job(child.job);
    if (!exchange.failure().empty()) throw Error(failed_to_run_text(program, exchange.failure()));
    if (exchange.exit_code() != 0)
        throw Error(exited_with_text(program, exit_code_status_text(exchange.exit_code()), exchange.err()));
    return utf8_lossy(exchange.out());
}

std::string WindowsProcessRunner::run_program_with_timeout(const ProgramRun& run) {
    const std::string& program = run.program;
    const auto env = child_environment(run.environment);
    const std::optional<std::wstring> located = locate_program(program, child_path(env));
    if (!located) throw Error(failed_to_run_text(program, "program not found"));
    Launch launch;
    if (auto refusal = prepare_launch(*located, run.arguments, launch)) throw Error(failed_to_run_text(program, *refusal));

    Channel out, err, in;
    UniqueHandle child_out, child_err, child_in;
    if (auto failure = out.open(true, child_out)) throw Error(failed_to_run_text(program, *failure));
    if (auto failure = err.open(true, child_err)) throw Error(failed_to_run_text(program, *failure));
    if (run.input) {
        if (auto failure = in.open(false, child_in)) throw Error(failed_to_run_text(program, *failure));
    } else {
        // No input given: an empty one, so that a child reading it sees its end at once.
        SECURITY_ATTRIBUTES none{sizeof none, nullptr, FALSE};
        child_in.reset(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &none, OPEN_EXISTING, 0, nullptr));
        if (!child_in) throw Error(failed_to_run_text(program, last_error_text()));
    }
    // Inheritable only now and only these three: the start's handle list holds the child to them.
    for (HANDLE handle : {child_in.get(), child_out.get(), child_err.get()})
        SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

    const std::wstring block = env ? environment_block(*env) : std::wstring();
    Started started = start_process(launch, {CREATE_NO_WINDOW, std::array<HANDLE, 3>{child_in.get(), child_out.get(), child_err.get()},
                                             env ? &block : nullptr, true});
    const auto start_time = std::chrono::steady_clock::now();
    // Our copies of the child's ends go, so that its exit closes the pipes.
    child_in.reset();
    child_out.reset();
    child_err.reset();
    if (started.error) throw Error(failed_to_run_text(program, *started.error));

    ChildExchange exchange(started.child, out, err, in, run.input.value_or(""));
    exchange_until(exchange, deadline_after(start_time, run.limit_ms));
    return outcome_of(exchange, started.child, run);
}

}  // namespace

std::unique_ptr<ProcessRunner> make_process_runner() { return std::make_unique<WindowsProcessRunner>(std::nullopt); }

std::unique_ptr<ProcessRunner> make_process_runner(std::map<std::string, std::string> base_environment) {
    return std::make_unique<WindowsProcessRunner>(std::move(base_environment));
}

}  // namespace velto::platform
