/*
 * Implements the test-system functions with Win32 calls. These cover linking programs (with a
 * batch wrapper for .cmd and .bat names), file identity by volume and index, single-write appends,
 * the wide command line and environment as UTF-8, console stop events and raw standard streams.
 * run_unix_shell starts /bin/sh through Wine with a rebuilt environment and an optional script
 * pipe.
 */
#include "support/test_system.hpp"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <utility>

#include "base/utf8_path.hpp"
#include "platform/windows/wide_text.hpp"

namespace velto::test::test_system {
namespace {

void write_all(HANDLE handle, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD put = 0;
        // Chunks of at most 1 MiB keep the length within a DWORD; a failed or zero-byte write
        // stops rather than looping forever.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
        if (!WriteFile(handle, bytes.data(), chunk, &put, nullptr) || put == 0) return;
        bytes.remove_prefix(put);
    }
}

// One argument quoted for the C runtime's split of a command line: backslashes are literal except
// before a quotation mark, where they are doubled, and the mark itself is escaped.
std::wstring quoted_argument(const std::wstring& argument) {
    // An argument without blank, tab, newline, vertical tab or quote passes as is; an empty one
    // still needs quotes to remain an argument.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // For a, backslash, quote, b, the output inside quotes is a, three backslashes, quote, b:
        // the backslash doubles and a third escapes the quote.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    // Backslashes at the end are doubled so they don't escape the closing quote.
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

}  // namespace

char path_list_separator() { return ';'; }

bool is_program_file(const std::filesystem::path& file) {
    std::error_code ec;
    return std::filesystem::is_regular_file(file, ec);
}

void install_program(const std::filesystem::path& program, const std::filesystem::path& as) {
    std::wstring extension = as.extension().wstring();
    for (auto& c : extension) c = static_cast<wchar_t>(towlower(c));
    const bool batch = extension == L".cmd" || extension == L".bat";
    std::filesystem::path target = as;
    if (batch) target += L".exe";
    std::error_code ec;
    // A hard link can fail, for example across volumes; a copy then serves, and a failing copy
    // throws.
    std::filesystem::create_hard_link(program, target, ec);
    if (ec) std::filesystem::copy_file(program, target);
    if (batch) {
        // %~dp0 is the batch file's own folder, so npm.cmd runs npm.cmd.exe beside it, and %*
        // passes every argument on.
        const std::string line = "@\"%~dp0" + path_to_utf8(target.filename()) + "\" %*\r\n";
        std::ofstream(as, std::ios::binary) << line;
    }
}

// The volume and file index, which libstdc++'s equivalent() cannot read on Windows.
std::optional<std::pair<DWORD, std::uint64_t>> file_identity(const std::filesystem::path& file) {
    // FILE_FLAG_BACKUP_SEMANTICS lets folders open too; the broad share flags let files open while
    // others hold them.
    const HANDLE handle = CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL read = GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    if (!read) return std::nullopt;
    return std::pair{info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    const auto first = file_identity(a);
    // A path that cannot be opened matches nothing: an empty first identity answers false.
    return first && first == file_identity(b);
}

void append_to_file(const std::filesystem::path& file, std::string_view text) {
    // FILE_APPEND_DATA alone: every write goes to the end of the file in one step.
    const HANDLE handle = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    DWORD put = 0;
    WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
    CloseHandle(handle);
}

std::int64_t process_id() { return static_cast<std::int64_t>(GetCurrentProcessId()); }

// msvcrt's own split of the wide command line, the same rules that main's argv follows.
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int expand_wildcards, int* start_info);

std::vector<std::string> program_arguments(int, char**) {
    int count = 0;
    wchar_t** arguments = nullptr;
    wchar_t** environment = nullptr;
    int start_info = 0;
    std::vector<std::string> out;
    // Arguments are read again from the wide command line, ignoring argc and argv; wildcard
    // expansion is off, and a failure gives an empty list.
    if (__wgetmainargs(&count, &arguments, &environment, 0, &start_info) != 0) return out;
    for (int i = 0; i < count; ++i) out.push_back(platform::windows::to_utf8(arguments[i]));
    return out;
}

std::map<std::string, std::string> environment_variables() {
    std::map<std::string, std::string> out;
    wchar_t* block = GetEnvironmentStringsW();
    if (block == nullptr) return out;
    for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
        const std::string text = platform::windows::to_utf8(entry);
        // Entries of the drives' current folders ("=C:=C:\\") start with "=": not variables.
        const auto eq = text.find('=', 1);
        // Searching from index 1 keeps a leading "=" from being taken as the separator.
        if (eq != std::string::npos && text[0] != '=') out[text.substr(0, eq)] = text.substr(eq + 1);
    }
    FreeEnvironmentStringsW(block);
    return out;
}

// Wine starts a Unix program named by its Unix path like any other; real Windows has no POSIX shell
// to start, and says so. Wine also tells the Unix name of a Windows path.
int run_unix_shell(const std::vector<std::string>& arguments, const std::string& home,
                   const std::optional<std::string>& script) {
    using UnixName = char*(__cdecl*)(const wchar_t*);
    // Looked up at run time because only Wine exports this function; on plain Windows the result
    // is null.
    const auto unix_name = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unix_name == nullptr) {
        write_standard_stream(2, "fake wsl.exe: no POSIX shell on this system (only Wine runs one)\r\n");
        return 127;
    }
    std::string unix_home;
    if (!home.empty()) {
        if (char* name = unix_name(platform::windows::to_wide(home).c_str())) {
            unix_home = name;
            // The returned name is freed with HeapFree on the process heap.
            HeapFree(GetProcessHeap(), 0, name);
        }
    }
    std::wstring line = L"/bin/sh";
    for (const auto& argument : arguments) line += L" " + quoted_argument(platform::windows::to_wide(argument));

    std::map<std::string, std::string> variables = environment_variables();
    for (auto it = variables.begin(); it != variables.end();) {
        // HOME and PATH are removed in any letter case, so a Windows "Path" does not survive
        // beside the new PATH.
        const bool replaced = _stricmp(it->first.c_str(), "HOME") == 0 || _stricmp(it->first.c_str(), "PATH") == 0;
        it = replaced ? variables.erase(it) : std::next(it);
    }
    if (!unix_home.empty()) variables["HOME"] = unix_home;
    variables["PATH"] = "/usr/local/bin:/usr/bin:/bin";
    std::wstring block;
    // The block comes out sorted by name, because it is built from a std::map, and ends with an
    // extra null.
    for (const auto& [name, value] : variables) block += platform::windows::to_wide(name + "=" + value) + L'\0';
    block += L'\0';

    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    if (script) {
        if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) return 126;
        // Only the read end is inheritable; if the child held the write end, its input would never
        // reach end of file.
        SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0);
        start.hStdInput = read_end;
    }
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                                        block.data(), nullptr, &start, &process);
    if (read_end) CloseHandle(read_end);
    if (!started) {
        if (write_end) CloseHandle(write_end);
        write_standard_stream(2, "fake wsl.exe: /bin/sh could not be started\r\n");
        return 127;
    }
    if (write_end) {
        // The script is written in full and the pipe is closed before waiting, so the shell reads
        // it concurrently and then sees end of input.
        write_all(write_end, *script);
        CloseHandle(write_end);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

namespace {
HANDLE stop_requested() {
    // A manual-reset event is created once, so a request arriving before the wait still ends it.
    static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}
BOOL WINAPI on_console_event(DWORD) {
    SetEvent(stop_requested());
    // Returning TRUE marks the event handled, so the default handler does not end the process.
    return TRUE;
}
}  // namespace

void hold_stop_requests() { SetConsoleCtrlHandler(on_console_event, TRUE); }

void wait_for_stop_request() { WaitForSingleObject(stop_requested(), INFINITE); }

std::string read_standard_input() {
    std::string text;
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char buffer[65536];
    DWORD got = 0;
    // A pipe whose writer closed reports ERROR_BROKEN_PIPE: that is the end of the input.
    while (ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    return text;
}

void write_standard_stream(int stream, std::string_view bytes) {
    // Any stream number other than 2 goes to standard output.
    write_all(GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE), bytes);
}

}  // namespace velto::test::test_system
