// The guard is a named pipe created as its name's first instance (creating it is atomic, and the name
// vanishes with the process that holds it, so a crash leaves nothing stale behind). Its name carries
// the key, the user's SID and the session, and its only access rule admits the user alone. A later
// start connects, checks that the pipe's holder runs as the same user before it sends anything, and
// hands over its working folder and arguments. A worker thread reads hand-overs, so a slow or silent
// peer never holds up the main loop; each hand-over is posted as a task to the thread that took the
// guard, whose message loop then runs the callback.
#include <windows.h>
#include <sddl.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

#include "base/error.hpp"
#include "platform/single_instance.hpp"
#include "platform/windows/instance_pipe.hpp"
#include "platform/windows/task_window.hpp"
#include "platform/windows/unique_handle.hpp"
#include "platform/windows/wide_text.hpp"

namespace velto::platform {
namespace {

using SteadyClock = std::chrono::steady_clock;
using windows::system_error_text;
using windows::to_wide;

constexpr auto kIoLimit = std::chrono::milliseconds(2000);
constexpr auto kReachLimit = std::chrono::milliseconds(5000);
constexpr std::uint32_t kMaxMessage = 1 << 20;

std::string last_error_text() { return system_error_text(GetLastError()); }

using Handle = windows::UniqueHandle;

// The SID of the user this process runs as.
std::vector<BYTE> process_user_sid(HANDLE process) {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) return {};
    Handle token(raw);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    const BYTE* first = static_cast<const BYTE*>(sid);
    return std::vector<BYTE>(first, first + GetLengthSid(sid));
}

std::vector<BYTE> current_user_sid() {
    std::vector<BYTE> sid = process_user_sid(GetCurrentProcess());
    if (sid.empty()) throw Error("Could not read the current user: " + last_error_text());
    return sid;
}

std::wstring sid_text(std::vector<BYTE> sid) {
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid.data(), &text)) throw Error("Could not read the current user: " + last_error_text());
    std::wstring out(text);
    LocalFree(text);
    return out;
}

// Owner and only access rule: the current user. Nobody else may open the pipe, from this machine or
// another.
class UserOnlySecurity {
public:
    explicit UserOnlySecurity(const std::wstring& user) {
        const std::wstring sddl = L"O:" + user + L"D:P(A;;GA;;;" + user + L")";
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor_,
                                                                  nullptr))
            throw Error("Could not describe the single-instance guard's access: " + last_error_text());
        attributes_.nLength = sizeof attributes_;
        attributes_.lpSecurityDescriptor = descriptor_;
        attributes_.bInheritHandle = FALSE;
    }
    UserOnlySecurity(const UserOnlySecurity&) = delete;
    UserOnlySecurity& operator=(const UserOnlySecurity&) = delete;
    ~UserOnlySecurity() { LocalFree(descriptor_); }
    SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

enum class Transfer { Done, Failed, Stopped };

// Reads or writes all of `size` bytes on an overlapped pipe handle before `deadline`; `stop` (when
// given) abandons the transfer at once.
Transfer transfer(HANDLE pipe, bool write, void* bytes, DWORD size, SteadyClock::time_point deadline,
                  HANDLE stop = nullptr) {
    Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) return Transfer::Failed;
    auto* cursor = static_cast<BYTE*>(bytes);
    while (size > 0) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = event.get();
        DWORD moved = 0;
        const BOOL at_once = write ? WriteFile(pipe, cursor, size, &moved, &overlapped)
                                   : ReadFile(pipe, cursor, size, &moved, &overlapped);
        if (!at_once) {
            if (GetLastError() != ERROR_IO_PENDING) return Transfer::Failed;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
            const HANDLE waits[] = {event.get(), stop};
            const DWORD woke = WaitForMultipleObjects(stop ? 2 : 1, waits, FALSE, left > 0 ? static_cast<DWORD>(left) : 0);
            if (woke != WAIT_OBJECT_0) {
                CancelIoEx(pipe, &overlapped);
                GetOverlappedResult(pipe, &overlapped, &moved, TRUE);
                return woke == WAIT_OBJECT_0 + 1 ? Transfer::Stopped : Transfer::Failed;
            }
            if (!GetOverlappedResult(pipe, &overlapped, &moved, FALSE)) return Transfer::Failed;
        }
        if (moved == 0) return Transfer::Failed;
        cursor += moved;
        size -= moved;
    }
    return Transfer::Done;
}

// The message's length (four bytes, least significant first), then the message.
std::string framed(const Handover& handover) {
    const std::string message = handover_message(handover);
    const auto length = static_cast<std::uint32_t>(message.size());
    std::string frame(4, '\0');
    for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    return frame + message;
}

class PipeGuard final : public InstanceGuard {
public:
    PipeGuard(HANDLE pipe, std::function<void(Handover)> on_second_start)
        : pipe_(pipe), on_second_start_(std::move(on_second_start)) {
        if (!stop_) {
            main_loop_.close();
            throw Error("Could not set up the single-instance guard: " + last_error_text());
        }
        worker_ = std::thread([this] { serve(); });
    }
    ~PipeGuard() override { release(); }

    // On the thread that took the guard (its task window belongs to that thread).
    void release() override {
        if (worker_.joinable()) {
            SetEvent(stop_.get());
            worker_.join();
        }
        pipe_.reset();  // the name is free from here on
        if (!closed_) main_loop_.close();  // drops hand-overs not yet delivered
        closed_ = true;
    }

private:
    // One peer at a time; each waits in the system's queue until the one before has been served.
    void serve() {
        while (true) {
            const Peer peer = wait_for_peer();
            if (peer == Peer::Stopped) return;
            if (peer == Peer::Connected) serve_peer();
            // Also after a failed wait (a peer that came and went before we listened): the pipe must
            // listen again, or every later start would find it busy.
            DisconnectNamedPipe(pipe_.get());
            if (peer == Peer::Failed && WaitForSingleObject(stop_.get(), 50) == WAIT_OBJECT_0) return;
        }
    }

    enum class Peer { Connected, Failed, Stopped };

    Peer wait_for_peer() {
        Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!event) return Peer::Failed;
        OVERLAPPED overlapped{};
        overlapped.hEvent = event.get();
        if (ConnectNamedPipe(pipe_.get(), &overlapped)) return Peer::Connected;
        const DWORD error = GetLastError();
        if (error == ERROR_PIPE_CONNECTED) return Peer::Connected;
        if (error != ERROR_IO_PENDING) return Peer::Failed;
        const HANDLE waits[] = {event.get(), stop_.get()};
        DWORD unused = 0;
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0)
            return GetOverlappedResult(pipe_.get(), &overlapped, &unused, FALSE) ? Peer::Connected : Peer::Failed;
        CancelIoEx(pipe_.get(), &overlapped);
        GetOverlappedResult(pipe_.get(), &overlapped, &unused, TRUE);
        return Peer::Stopped;
    }

    // Reads one hand-over within the time limit, queues it for the main loop, then answers one byte
    // and waits until the peer has read it (a disconnect would discard it).
    void serve_peer() {
        const auto deadline = SteadyClock::now() + kIoLimit;
        unsigned char length_bytes[4] = {};
        if (transfer(pipe_.get(), false, length_bytes, 4, deadline, stop_.get()) != Transfer::Done) return;
        const std::uint32_t length = length_bytes[0] | length_bytes[1] << 8 | length_bytes[2] << 16 |
                                     static_cast<std::uint32_t>(length_bytes[3]) << 24;
        if (length == 0 || length > kMaxMessage) return;
        std::string text(length, '\0');
        if (transfer(pipe_.get(), false, text.data(), length, deadline, stop_.get()) != Transfer::Done) return;
        std::optional<Handover> handover = parse_handover_message(text);
        if (!handover) return;
        main_loop_.post([this, handover = std::move(*handover)]() mutable {
            // Nothing may unwind through the system's window procedure.
            try {
                on_second_start_(std::move(handover));
            } catch (...) {
            }
        });
        char ack = 1;
        if (transfer(pipe_.get(), true, &ack, 1, deadline, stop_.get()) != Transfer::Done) return;
        char rest = 0;
        transfer(pipe_.get(), false, &rest, 1, deadline, stop_.get());  // ends when the peer closes
    }

    Handle pipe_;
    std::function<void(Handover)> on_second_start_;
    Handle stop_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    windows::TaskWindow main_loop_{L"VeltoInstanceGuardWindow"};  // of the thread that took the guard
    bool closed_ = false;
    std::thread worker_;
};

// The process at the other end of the pipe, when it runs as `user`.
std::optional<DWORD> holder_running_as(HANDLE pipe, const std::vector<BYTE>& user) {
    ULONG pid = 0;
    if (!GetNamedPipeServerProcessId(pipe, &pid)) return std::nullopt;
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return std::nullopt;
    std::vector<BYTE> holder = process_user_sid(process.get());
    if (holder.empty() || !EqualSid(holder.data(), const_cast<BYTE*>(user.data()))) return std::nullopt;
    return pid;
}

constexpr char kHeldByAnother[] = "The single-instance guard is held by another user";

enum class Reach { Delivered, NobodyListens };

// Hands `mine` to the running instance and waits until it has read it.
Reach hand_over(const std::wstring& name, const std::vector<BYTE>& user, const Handover& mine,
                SteadyClock::time_point deadline) {
    while (true) {
        // Identification only: a holder may learn who we are, never act as us.
        Handle pipe(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
        if (!pipe) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_NOT_FOUND) return Reach::NobodyListens;
            if (error == ERROR_ACCESS_DENIED) throw Error(kHeldByAnother);
            if (error != ERROR_PIPE_BUSY) throw Error("Could not reach the running instance: " + system_error_text(error));
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
            if (left <= 0) throw Error("Could not reach the running instance: it is busy");
            WaitNamedPipeW(name.c_str(), static_cast<DWORD>(std::min<long long>(left, 250)));
            continue;
        }
        // Nothing of ours goes to a pipe that another user made.
        const std::optional<DWORD> holder = holder_running_as(pipe.get(), user);
        if (!holder) throw Error(kHeldByAnother);
        // Only the process in the foreground may give it away: let the running window come forward.
        AllowSetForegroundWindow(*holder);
        std::string message = framed(mine);
        const auto io_deadline = SteadyClock::now() + kIoLimit;
        char ack = 0;
        if (transfer(pipe.get(), true, message.data(), static_cast<DWORD>(message.size()), io_deadline) != Transfer::Done ||
            transfer(pipe.get(), false, &ack, 1, io_deadline) != Transfer::Done)
            throw Error("Could not hand over to the running instance");
        return Reach::Delivered;
    }
}

std::wstring pipe_name_for(const std::string& key, const std::vector<BYTE>& user) {
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    std::wstring name = L"\\\\.\\pipe\\velto-instance-" + to_wide(key) + L"-" + sid_text(user) + L"-" +
                        std::to_wstring(session);
    for (std::size_t i = 9; i < name.size(); ++i)
        if (name[i] == L'\\') name[i] = L'_';  // a pipe's own name may hold no backslash
    return name.substr(0, 256);
}

}  // namespace

namespace windows {
std::wstring instance_pipe_name(const std::string& key) { return pipe_name_for(key, current_user_sid()); }
}  // namespace windows

GuardResult acquire_instance_guard(const std::string& key, const Handover& mine,
                                   std::function<void(Handover)> on_second_start) {
    const std::vector<BYTE> user = current_user_sid();
    const std::wstring name = pipe_name_for(key, user);
    UserOnlySecurity security(sid_text(user));
    // A holder that is just starting or just ending may not answer yet: try again for a while.
    const auto deadline = SteadyClock::now() + kReachLimit;
    while (true) {
        HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
                                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                       4096, 4096, 0, security.attributes());
        if (pipe != INVALID_HANDLE_VALUE) return {std::make_unique<PipeGuard>(pipe, std::move(on_second_start))};
        const DWORD error = GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_PIPE_BUSY)
            throw Error("Could not create the single-instance guard: " + system_error_text(error));
        if (hand_over(name, user, mine, deadline) == Reach::Delivered) return {};
        if (SteadyClock::now() >= deadline) throw Error("Could not reach the running instance");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace velto::platform
