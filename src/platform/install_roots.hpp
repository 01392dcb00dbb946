#pragma once
// The machine-wide folders where Windows installs applications, for code that looks for an installed
// app. Off Windows there are none.
#include <filesystem>
#include <optional>

namespace velto::platform {

struct InstallRoots {
    // "C:\Program Files" on Windows (always drive C, whatever the environment says).
    std::optional<std::filesystem::path> program_files;
};

InstallRoots system_install_roots();

}  // namespace velto::platform
