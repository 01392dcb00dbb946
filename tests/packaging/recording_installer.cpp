// Plays msiexec.exe in the update tests: records how it was started and what it was given, and
// installs nothing. The record, written whole and then renamed into place so that a test never reads
// half of it, is the file named by VELTO_INSTALLER_RECORD: its arguments, one per line, in UTF-8. The
// package named after "/i" is copied beside it as "<record>.package".
#include <windows.h>

#include <string>

namespace {

std::string utf8(const std::wstring& wide) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr, nullptr);
    return text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::wstring record(32768, L'\0');
    record.resize(GetEnvironmentVariableW(L"VELTO_INSTALLER_RECORD", record.data(), static_cast<DWORD>(record.size())));
    if (record.empty()) return 1;
    std::string text;
    for (int i = 1; i < argc; ++i) {
        text += utf8(argv[i]) + "\n";
        if (std::wstring(argv[i]) == L"/i" && i + 1 < argc &&
            !CopyFileW(argv[i + 1], (record + L".package").c_str(), FALSE))
            text += "(the package could not be read)\n";
    }
    const std::wstring partial = record + L".partial";
    HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
    CloseHandle(file);
    return ok && MoveFileExW(partial.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
