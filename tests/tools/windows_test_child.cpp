// A child for the tests of the Windows program runner. What it does comes from VELTO_CHILD, so that
// its arguments stay free for the quoting cases; it reads its arguments as the C runtime parses
// them (wmain), which is how the programs we start read theirs.
//
//   argv             prints its arguments as a JSON array of UTF-8 texts
//   exit:N           writes VELTO_CHILD_OUT to standard output, VELTO_CHILD_ERR to standard error
//                    (both UTF-8, "\xNN" escapes allowed) and exits with N (unsigned decimal)
//   echo             copies standard input to standard output
//   both             writes 2 MB to standard error, then "done" to standard output
//   env:NAME         prints the variable's value, or "<unset>"
//   handle:N         prints "open" when the handle value N is valid in this process, else "closed"
//   tree:FILE        starts itself as a grandchild that hangs, writes "{own pid} {grandchild pid}"
//                    to FILE, then hangs
//   pid:FILE         writes its pid to FILE, then hangs
//   hang             hangs
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::string utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring variable(const wchar_t* name) {
    wchar_t value[32768];
    const DWORD got = GetEnvironmentVariableW(name, value, 32768);
    return got == 0 || got >= 32768 ? std::wstring() : std::wstring(value, got);
}

// "\xNN" escapes become the byte, so that a test can ask for bytes that are not UTF-8.
std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

void write_all(HANDLE handle, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD wrote = 0;
        if (!WriteFile(handle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &wrote, nullptr)) return;
        done += wrote;
    }
}

std::string json_text(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += std::string("\\") + c;
        else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(c));
            out += escape;
        } else out += c;
    }
    return out + "\"";
}

// Written whole under a temporary name first, so that a reader never sees half of it.
void write_file(const std::wstring& path, const std::string& text) {
    const std::wstring temporary = path + L".tmp";
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    write_all(file, text);
    CloseHandle(file);
    MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

[[noreturn]] void hang() {
    while (true) Sleep(INFINITE);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring mode = variable(L"VELTO_CHILD");
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    const auto argument = [&](std::size_t prefix) { return mode.substr(prefix); };
    if (mode == L"argv") {
        std::string json = "[";
        for (int i = 1; i < argc; ++i) json += (i > 1 ? "," : "") + json_text(utf8(argv[i]));
        write_all(out, json + "]");
        return 0;
    }
    if (mode.rfind(L"exit:", 0) == 0) {
        write_all(out, unescape(utf8(variable(L"VELTO_CHILD_OUT"))));
        write_all(err, unescape(utf8(variable(L"VELTO_CHILD_ERR"))));
        ExitProcess(static_cast<UINT>(std::wcstoul(argument(5).c_str(), nullptr, 10)));
    }
    if (mode == L"echo") {
        char buffer[65536];
        DWORD got = 0;
        const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
        while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) write_all(out, std::string(buffer, got));
        return 0;
    }
    if (mode == L"both") {
        write_all(err, std::string(2000000, 'e'));
        write_all(out, "done");
        return 0;
    }
    if (mode.rfind(L"env:", 0) == 0) {
        wchar_t value[32768];
        SetLastError(ERROR_SUCCESS);
        const DWORD got = GetEnvironmentVariableW(argument(4).c_str(), value, 32768);
        const bool unset = got == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND;
        write_all(out, unset ? "<unset>" : utf8(std::wstring(value, got)));
        return 0;
    }
    if (mode.rfind(L"handle:", 0) == 0) {
        const auto value = static_cast<std::uintptr_t>(std::wcstoull(argument(7).c_str(), nullptr, 10));
        DWORD flags = 0;
        write_all(out, GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) ? "open" : "closed");
        return 0;
    }
    if (mode.rfind(L"tree:", 0) == 0) {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        SetEnvironmentVariableW(L"VELTO_CHILD", L"hang");
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        std::wstring command = L"\"" + std::wstring(self) + L"\"";
        if (!CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info))
            return 2;
        write_file(argument(5), std::to_string(GetCurrentProcessId()) + " " + std::to_string(info.dwProcessId));
        hang();
    }
    if (mode.rfind(L"pid:", 0) == 0) {
        write_file(argument(4), std::to_string(GetCurrentProcessId()));
        hang();
    }
    if (mode == L"hang") hang();
    write_all(err, "unknown VELTO_CHILD mode");
    return 64;
}
