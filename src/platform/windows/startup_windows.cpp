// Start-up services on Windows. The program is linked for the GUI subsystem, so no console window
// ever opens for it; its standard streams lead nowhere unless a parent redirected them.
#include "platform/startup.hpp"

#include <windows.h>
#include <shellapi.h>

#include "platform/windows/private_security.hpp"
#include "platform/windows/system_values.hpp"

namespace velto::platform {
namespace {

struct ThreadTask {
    const std::function<void()>* body;
};

DWORD WINAPI thread_entry(void* raw) {
    (*static_cast<ThreadTask*>(raw)->body)();
    return 0;
}

}  // namespace

bool run_on_thread_with_stack(std::size_t stack_bytes, const std::string& name, const std::function<void()>& body,
                              std::string& error) {
    ThreadTask task{&body};
    // The size is the reservation of the stack, not only its first commit.
    HANDLE thread = CreateThread(nullptr, stack_bytes, thread_entry, &task, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread) {
        error = windows::system_error_text(GetLastError());
        return false;
    }
    // The name only helps a debugger; older systems lack the call.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    if (const HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
        if (auto set = reinterpret_cast<SetDescription>(
                reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription"))))
            set(thread, windows::to_wide(name).c_str());
    }
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return true;
}

// The web view's own store, below the local (not roaming) application-data folder: it is large and
// belongs to this machine.
std::filesystem::path application_cache_dir(const EnvLookup&, std::string_view identifier) {
    const std::optional<std::filesystem::path> local = windows::known_folder(FOLDERID_LocalAppData);
    if (!local) return {};
    return *local / windows::to_wide(identifier);
}

std::vector<std::string> program_arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return {argv, argv + argc};
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(windows::to_utf8(wide[i]));
    LocalFree(wide);
    return arguments;
}

std::string current_working_dir() {
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size == 0) return {};
    std::wstring folder(size, L'\0');
    const DWORD got = GetCurrentDirectoryW(size, folder.data());
    if (got == 0 || got >= size) return {};
    folder.resize(got);
    return windows::to_utf8(folder);
}

// The user's SID: unique per account on this machine and stable across its sessions.
std::string user_key() {
    const std::optional<std::wstring> sid = windows::current_user_sid();
    return sid ? windows::to_utf8(*sid) : windows::environment_variable("USERNAME").value_or("user");
}

}  // namespace velto::platform
