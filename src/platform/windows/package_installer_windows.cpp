// On Windows a release package is the program's installer. It cannot replace the files of a program
// that is still running, so the program starts it and ends at once with exit code 0; the installer,
// told that this run is an update, puts the new files in place and starts the program again.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "base/error.hpp"
#include "platform/updater.hpp"

namespace velto::platform {

const std::string_view kUpdatePlatform = "windows-x86_64";

namespace {

// The installer's switches: its mode ("/PASSIVE": progress shown, no questions), the mark of an
// update run, and the request to start the program again when done.
std::wstring installer_command_line(const std::filesystem::path& package, const std::string& mode) {
    std::wstring line = L"\"" + package.wstring() + L"\"";
    if (mode == "passive") line += L" /PASSIVE";
    line += L" /UPDATE /RESTART";
    return line;
}

class InstallerStarter final : public PackageInstaller {
public:
    explicit InstallerStarter(std::string mode) : mode_(std::move(mode)) {}

    void install(const std::filesystem::path& package) override {
        std::wstring command = installer_command_line(package, mode_);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(package.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &process))
            throw Error("Could not start the update installer: error " + std::to_string(GetLastError()));
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        // The downloaded installer stays where it is: it is running now.
        std::_Exit(0);
    }

private:
    std::string mode_;
};

}  // namespace

std::shared_ptr<PackageInstaller> make_platform_installer(InstallerSettings settings) {
    return std::make_shared<InstallerStarter>(std::move(settings.windows_install_mode));
}

std::filesystem::path running_executable_path() {
    std::wstring path(32768, L'\0');
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size())
        throw Error("Could not find the program's own file: error " + std::to_string(GetLastError()));
    path.resize(length);
    return path;
}

}  // namespace velto::platform
