#pragma once
// Two values the Windows backends read from the system: environment variables (through the
// wide-character API, not the C runtime's ANSI copy taken at start) and known folders.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/windows/wide_text.hpp"

namespace velto::platform::windows {

// The variable's value in UTF-8 when it is defined (an empty value counts as defined).
inline std::optional<std::string> environment_variable(const std::string& name) {
    const std::wstring wide_name = to_wide(name);
    std::wstring value(256, L'\0');
    while (true) {
        SetLastError(ERROR_SUCCESS);
        const DWORD got = GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        // 0 is both "not defined" and "defined and empty"; only the error code tells them apart.
        if (got == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (got < value.size()) {
            value.resize(got);
            return to_utf8(value);
        }
        value.resize(got);  // too small: `got` is the size needed, terminator included
    }
}

// A known folder of the current user, or nothing when the system cannot resolve it.
inline std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
    wchar_t* text = nullptr;
    const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &text);
    std::optional<std::filesystem::path> folder;
    if (SUCCEEDED(result) && text && *text) folder = std::filesystem::path(text);
    CoTaskMemFree(text);
    return folder;
}

}  // namespace velto::platform::windows
