// On Windows a release package is the program's Windows Installer package. The files of a running
// program cannot be replaced, so the program starts the system's installer on the verified package
// and ends at once with exit code 0; the package, told that this run is an update, puts the new files
// in place and starts the program again (packaging/windows/velto.wxs).
#include <windows.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "base/error.hpp"
#include "platform/process_runner.hpp"
#include "platform/updater.hpp"
#include "platform/windows/wide_text.hpp"

namespace velto::platform {

const std::string_view kUpdatePlatform = "windows-x86_64";

namespace {

using windows::system_error_text;
using windows::to_utf8;
using windows::to_wide;

// The installer of the system folder, by its full path: a search could find a file of that name in
// the current folder or the program's own.
std::filesystem::path system_installer() {
    std::wstring folder(MAX_PATH, L'\0');
    const UINT length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    if (length == 0 || length >= folder.size())
        throw Error("Could not start the update installer: the system folder is unknown: " +
                    system_error_text(GetLastError()));
    folder.resize(length);
    return std::filesystem::path(folder) / L"msiexec.exe";
}

// Packages of earlier updates: their installers have long finished with them.
void remove_earlier_packages(const std::filesystem::path& keep) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(keep.parent_path(), ec)) {
        const std::wstring name = entry.path().filename().wstring();
        if (entry.path() != keep && name.starts_with(L"package-") && entry.path().extension() == L".msi")
            std::filesystem::remove(entry.path(), ec);
    }
}

class InstallerStarter final : public PackageInstaller {
public:
    InstallerStarter(std::string mode, std::filesystem::path program) : mode_(std::move(mode)), program_(std::move(program)) {}

    void install(const std::filesystem::path& verified_package) override {
        // The installer goes by the extension; the verified file keeps its folder, so this is a rename.
        std::filesystem::path package = verified_package;
        package.replace_extension(L".msi");
        std::error_code ec;
        std::filesystem::rename(verified_package, package, ec);
        if (ec) throw Error("Could not install the update: " + ec.message());
        remove_earlier_packages(package);
        try {
            start(package);
        } catch (...) {
            std::filesystem::remove(package, ec);
            throw;
        }
        // The installer reads the package while it runs; a later update removes it.
        std::_Exit(0);
    }

private:
    void start(const std::filesystem::path& package) const {
        const std::filesystem::path program = program_.empty() ? system_installer() : program_;
        const std::wstring command = to_wide(windows_command_line(to_utf8(program.wstring()), arguments(package)));
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        std::wstring line = command;
        if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &process))
            throw Error("Could not start the update installer: " + system_error_text(GetLastError()));
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }

    // "/passive": progress shown, no questions; the two properties mark an update run and ask the
    // package to start the program again at its end.
    std::vector<std::string> arguments(const std::filesystem::path& package) const {
        std::vector<std::string> list{"/i", to_utf8(package.wstring())};
        if (mode_ == "passive") list.push_back("/passive");
        list.push_back("VELTO_UPDATE=1");
        list.push_back("VELTO_RESTART=1");
        return list;
    }

    std::string mode_;
    std::filesystem::path program_;
};

}  // namespace

std::shared_ptr<PackageInstaller> make_platform_installer(InstallerSettings settings) {
    return std::make_shared<InstallerStarter>(std::move(settings.windows_install_mode),
                                              std::move(settings.windows_installer));
}

std::filesystem::path running_executable_path() {
    std::wstring path(32768, L'\0');
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size())
        throw Error("Could not find the program's own file: " + system_error_text(GetLastError()));
    path.resize(length);
    return path;
}

}  // namespace velto::platform
