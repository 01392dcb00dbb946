// The single-instance guard on Windows: a named pipe served by a worker thread, hand-overs delivered
// through the message loop of the thread that took the guard.
#include <windows.h>
#include <sddl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "platform/process_runner.hpp"
#include "platform/single_instance.hpp"
#include "platform/windows/instance_pipe.hpp"
#include "platform/windows/wide_text.hpp"
#include "support/temp_folder.hpp"
#include "support/wine.hpp"

namespace velto::platform {
namespace {

using namespace std::chrono_literals;
using windows::to_utf8;
using windows::to_wide;

std::string unique_key(const char* name) {
    static int counter = 0;
    return std::string("test-") + name + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
}

// Runs this thread's message loop (where the guard delivers) until `done` or the time is up.
template <typename F>
bool pump_until(F done, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

// The probe program (tests/tools/instance_probe_windows.cpp), built into tests/tools/ beside this one.
std::filesystem::path probe_program() {
    std::wstring self(32768, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    return std::filesystem::path(self).parent_path() / "tests" / "tools" / "velto_instance_probe.exe";
}

// The probe started in `folder` and not waited for; ended by its handle if it outlives the test.
class Probe {
public:
    Probe(const std::vector<std::string>& arguments, const std::filesystem::path& folder) {
        const std::filesystem::path program = probe_program();
        std::wstring line = to_wide(windows_command_line(to_utf8(program.wstring()), arguments));
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        started_ = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                                  CREATE_NO_WINDOW, nullptr, folder.c_str(), &startup, &info);
        EXPECT_TRUE(started_) << "could not start the probe: " << windows::system_error_text(GetLastError());
        if (!started_) return;
        CloseHandle(info.hThread);
        process_ = info.hProcess;
    }
    ~Probe() {
        if (process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 99);
        if (process_) CloseHandle(process_);
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    bool ended() const { return !process_ || WaitForSingleObject(process_, 0) == WAIT_OBJECT_0; }
    DWORD exit_code() const {
        DWORD code = 1000;
        if (process_) GetExitCodeProcess(process_, &code);
        return code;
    }

private:
    bool started_ = false;
    HANDLE process_ = nullptr;
};

std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A raw peer of the guard's pipe, connected once the one before it has been served.
HANDLE open_peer(const std::wstring& name) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (true) {
        HANDLE peer = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (peer != INVALID_HANDLE_VALUE || GetLastError() != ERROR_PIPE_BUSY) return peer;
        if (std::chrono::steady_clock::now() > end) return INVALID_HANDLE_VALUE;
        WaitNamedPipeW(name.c_str(), 100);
    }
}

TEST(SingleInstanceGuardWindows, ASecondStartInAnotherProcessHandsOverItsFolderAndArguments) {
    const std::string key = unique_key("process");
    velto::test::TempFolder temp;
    const std::filesystem::path folder = temp / u8"wörk dir";
    std::filesystem::create_directory(folder);
    std::optional<Handover> received;
    std::thread::id callback_thread;
    GuardResult first = acquire_instance_guard(key, {"C:\\first", {}}, [&](Handover h) {
        received = std::move(h);
        callback_thread = std::this_thread::get_id();
    });
    ASSERT_TRUE(first.guard);

    const std::vector<std::string> arguments = {"--flag", "two words", "ünï", "a\"quote", "trailing\\"};
    std::vector<std::string> command = {"start", key};
    command.insert(command.end(), arguments.begin(), arguments.end());
    Probe second(command, folder);
    ASSERT_TRUE(pump_until([&] { return received.has_value() && second.ended(); }));
    EXPECT_EQ(second.exit_code(), 0u);  // handed over, not a second holder
    EXPECT_EQ(std::filesystem::path(to_wide(received->working_dir)), folder);
    EXPECT_EQ(received->args, arguments);
    EXPECT_EQ(callback_thread, std::this_thread::get_id());
}

TEST(SingleInstanceGuardWindows, AStartWhileAnotherProcessHoldsTheGuardEndsAfterHandingOver) {
    const std::string key = unique_key("holder");
    velto::test::TempFolder temp;
    const std::filesystem::path file = temp / "received.json";
    std::filesystem::path ready = file;
    ready += ".ready";
    Probe holder({"hold", key, to_utf8(file.wstring())}, temp.path());
    ASSERT_TRUE(pump_until([&] { return std::filesystem::exists(ready) || holder.ended(); }));
    ASSERT_FALSE(holder.ended()) << "exit code " << holder.exit_code();

    GuardResult mine = acquire_instance_guard(key, {"C:\\from the test", {"--second", "ζ"}}, [](Handover) {});
    EXPECT_FALSE(mine.guard);
    ASSERT_TRUE(pump_until([&] { return holder.ended(); }));
    EXPECT_EQ(holder.exit_code(), 0u);
    const nlohmann::json got = nlohmann::json::parse(read_file(file).value_or("null"));
    EXPECT_EQ(got, (nlohmann::json{{"cwd", "C:\\from the test"}, {"args", {"--second", "ζ"}}, {"same_thread", true}}));
}

TEST(SingleInstanceGuardWindows, AReleasedGuardLetsTheNextStartRun) {
    const std::string key = unique_key("release");
    GuardResult first = acquire_instance_guard(key, {}, [](Handover) {});
    ASSERT_TRUE(first.guard);
    first.guard->release();
    first.guard->release();  // twice is harmless
    GuardResult next = acquire_instance_guard(key, {}, [](Handover) {});
    EXPECT_TRUE(next.guard);
    // Other keys are independent.
    EXPECT_TRUE(acquire_instance_guard(unique_key("other"), {}, [](Handover) {}).guard);
}

// A peer that connects and sends nothing, or sends rubbish, is dropped on the worker thread: the main
// loop stays free and the next start still gets through.
TEST(SingleInstanceGuardWindows, SilentAndMalformedPeersDoNotStopTheNextHandOver) {
    const std::string key = unique_key("silent");
    std::optional<Handover> received;
    GuardResult first = acquire_instance_guard(key, {}, [&](Handover h) { received = std::move(h); });
    ASSERT_TRUE(first.guard);
    const std::wstring name = windows::instance_pipe_name(key);

    const std::vector<std::string> rubbish = {std::string("\xff\xff\xff\x7f", 4), std::string("\x05\0\0\0[1,2]", 9),
                                              std::string("\x02\0\0\0{}", 6)};
    for (const std::string& bytes : rubbish) {
        HANDLE peer = open_peer(name);
        ASSERT_NE(peer, INVALID_HANDLE_VALUE) << windows::system_error_text(GetLastError());
        DWORD written = 0;
        WriteFile(peer, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(peer);
    }
    HANDLE silent = open_peer(name);
    ASSERT_NE(silent, INVALID_HANDLE_VALUE);

    auto second = std::async(std::launch::async, [&] {
        return acquire_instance_guard(key, {"C:\\after", {"x"}}, [](Handover) {});
    });
    ASSERT_TRUE(pump_until([&] { return received.has_value(); }));
    CloseHandle(silent);
    EXPECT_FALSE(second.get().guard);
    EXPECT_EQ(received->working_dir, "C:\\after");
    EXPECT_EQ(received->args, std::vector<std::string>{"x"});
}

// Another user who made the pipe first (here: a pipe under our name that admits nobody, as another
// user's would not admit us) does not make the start hang or crash: the guard says why it cannot be had.
TEST(SingleInstanceGuardWindows, APipeUnderOurNameThatShutsUsOutIsReportedNotWaitedFor) {
    const std::string key = unique_key("taken");
    PSECURITY_DESCRIPTOR nobody = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P", SDDL_REVISION_1, &nobody, nullptr));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nobody, FALSE};
    HANDLE squatter = CreateNamedPipeW(windows::instance_pipe_name(key).c_str(),
                                       PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE, PIPE_TYPE_BYTE, 1, 4096,
                                       4096, 0, &attributes);
    LocalFree(nobody);
    ASSERT_NE(squatter, INVALID_HANDLE_VALUE);
    const auto started = std::chrono::steady_clock::now();
    try {
        acquire_instance_guard(key, {"C:\\secret place", {"--token", "hush"}}, [](Handover) {});
        ADD_FAILURE() << "the guard was had";
    } catch (const Error& error) {
        // Windows refuses us the pipe. Wine lets us in (it does not check the pipe's access rules); the
        // holder then never answers, and the start gives up after its time limit with another text.
        EXPECT_STREQ(error.what(), velto::test::running_under_wine() ? "Could not hand over to the running instance"
                                                : "The single-instance guard is held by another user");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    CloseHandle(squatter);
}

}  // namespace
}  // namespace velto::platform
