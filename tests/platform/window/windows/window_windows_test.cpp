// The program's window on Windows, run under Wine against the stand-in engine (a WebView2Loader.dll of
// our own beside a copy of the test program, fake_webview2.cpp): the window, how the page is served,
// which messages are answered, what may navigate, the single-instance hand-over, and the message box
// when no runtime is installed (also with the real loader, which finds none here).
#include <windows.h>
#include <shlobj.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/process_runner.hpp"
#include "platform/windows/wide_text.hpp"

namespace velto::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using platform::windows::to_utf8;
using platform::windows::to_wide;

// Class name the program gives its main window. windows_of and wait_for_window match on it
// exactly, so if the program uses another name, no main window is ever found.
constexpr wchar_t kMainWindowClass[] = L"VeltoMainWindow";
// Name of the folder under the local application data folder where the view's store is expected
// (see the start-page test). It has to match the name the program itself uses.
constexpr char kIdentifier[] = "diz.ereveriv.uzaruvudiro";

std::filesystem::path test_program_folder() {
    // 32768 wide characters is the longest extended-length path Windows allows, so the module path
    // cannot be cut short. The resize trims the buffer to the length GetModuleFileNameW reports,
    // which is 0 on failure and gives an empty path.
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return std::filesystem::path(path).parent_path();
}

// The test build of the program beside the stand-in engine, and beside the real loader.
std::filesystem::path stand_in_program() { return test_program_folder() / VELTO_STAND_IN_PROGRAM; }
// Both names are build-time macros, resolved next to the test executable, so the copies have to be
// placed beside it.
std::filesystem::path real_loader_program() { return test_program_folder() / VELTO_REAL_LOADER_PROGRAM; }

// Polls `condition` every 20 ms until it holds or `limit` has passed. After the deadline it checks
// once more, so a condition that comes true during the last sleep still counts. With a 60 s limit
// that is about 3000 polls.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return condition();
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::string read_file(const std::filesystem::path& path) {
    // A missing file gives an empty string rather than an error, so reading the engine log before
    // anything is written yields no lines.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::wstring class_name(HWND window) {
    // The zeroed buffer means a failed GetClassNameW returns an empty name, which matches no
    // class.
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

std::wstring window_text(HWND window) {
    // The +1 leaves room for the terminating null that GetWindowTextW writes. The resize then
    // drops it, and it also shrinks the string if the text got shorter between the two calls.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// The visible top-level windows of process `pid` of class `type`.
std::vector<HWND> windows_of(DWORD pid, const std::wstring& type) {
    // Inputs and results travel through EnumWindows' LPARAM because the callback must be a
    // captureless lambda to convert to a plain function pointer.
    struct Search {
        DWORD pid;
        std::wstring type;
        std::vector<HWND> found;
    } search{pid, type, {}};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            // Only visible windows count, so a window of the right class that is still hidden is
            // not yet "found".
            if (owner == s->pid && IsWindowVisible(window) && class_name(window) == s->type) s->found.push_back(window);
            // Returning TRUE keeps enumerating, so every match is collected and tests can count
            // them, for example to check that exactly one exists.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The texts of a window's child controls (a message box's message is one of them).
std::wstring child_texts(HWND window) {
    std::wstring texts;
    EnumChildWindows(
        window,
        [](HWND child, LPARAM data) -> BOOL {
            *reinterpret_cast<std::wstring*>(data) += window_text(child) + L"\n";
            // The newline after each control's text keeps texts from separate controls apart, so a
            // substring search cannot match across two of them.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return texts;
}

// Starts one process with its stdout and stderr going to a file and with a merged environment. It
// owns the process handle, is not copyable, and kills the child if it is still running when
// destroyed.
class Program {
public:
    Program(const std::filesystem::path& executable, const std::vector<std::string>& args,
            const std::map<std::wstring, std::wstring>& env, const std::filesystem::path& output) {
        // bInheritHandle is TRUE so the output file handle can be passed to the child through
        // STARTUPINFO; CreateProcessW is also called with handle inheritance on.
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        // CREATE_ALWAYS truncates the log from an earlier run. Read and write sharing let
        // output(index) read the file while the child still holds it.
        HANDLE out = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        // The child shares the test's standard input; only its output goes to the file.
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = out;
        startup.hStdError = out;
        std::wstring block = environment_block(env);
        // CreateProcessW may write into the command-line buffer, so it receives a mutable
        // std::wstring, not a literal.
        std::wstring line = to_wide(platform::windows_command_line(to_utf8(executable.wstring()), args));
        PROCESS_INFORMATION info{};
        // CREATE_UNICODE_ENVIRONMENT is needed because the block is wide characters. The child
        // starts in its own program folder.
        started_ = CreateProcessW(executable.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                                  block.data(), executable.parent_path().c_str(), &startup, &info);
        // Only the test's copy of the handle is closed here; the child keeps its inherited copy
        // until it ends.
        if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
        // If the start failed, process_ stays null, so running() is false, wait_exit returns
        // nothing and the destructor does nothing.
        if (!started_) return;
        CloseHandle(info.hThread);
        process_ = info.hProcess;
        pid_ = info.dwProcessId;
    }
    // Terminates a child that is still running with code 255 and waits up to 10 s for it. That way
    // its open files are released before TearDown deletes the test folder.
    ~Program() {
        if (!process_) return;
        if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
            TerminateProcess(process_, 255);
            WaitForSingleObject(process_, 10000);
        }
        CloseHandle(process_);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return started_; }
    DWORD pid() const { return pid_; }
    // A zero-timeout wait returning WAIT_TIMEOUT means the process handle is not yet signalled, so
    // the process is still alive.
    bool running() const { return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }
    std::optional<DWORD> wait_exit(std::chrono::milliseconds limit) const {
        // Returns nothing if there is no process or it has not ended within `limit`; otherwise it
        // returns the exit code.
        if (!process_ || WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        return code;
    }
    HWND wait_for_window(const std::wstring& type = kMainWindowClass, std::chrono::milliseconds limit = 60s) const {
        HWND found = nullptr;
        eventually([&] {
            std::vector<HWND> all = windows_of(pid_, type);
            found = all.empty() ? nullptr : all.front();
            // Stopping as soon as the process has exited means a program that crashes before
            // showing a window costs seconds, not the full limit, and the result is then nullptr.
            return found != nullptr || !running();
        }, limit);
        return found;
    }

private:
    // Builds a CreateProcessW environment block: the test's own variables, overridden by `extra`,
    // each written as name=value followed by a null, with one extra null at the end.
    static std::wstring environment_block(const std::map<std::wstring, std::wstring>& extra) {
        std::map<std::wstring, std::wstring> all;
        wchar_t* strings = GetEnvironmentStringsW();
        // Each entry ends in a null, and the list ends with an empty entry, so the walk stops at a
        // leading null.
        for (const wchar_t* entry = strings; *entry; entry += wcslen(entry) + 1) {
            std::wstring text = entry;
            // The search for '=' starts at index 1 because Windows keeps hidden entries whose
            // names themselves begin with '=' (per-drive current directories).
            std::size_t equals = text.find(L'=', 1);
            if (equals != std::wstring::npos) all[text.substr(0, equals)] = text.substr(equals + 1);
        }
        FreeEnvironmentStringsW(strings);
        // A caller's value replaces the inherited one of exactly the same name, since the map
        // compares names case-sensitively.
        for (const auto& [name, value] : extra) all[name] = value;
        std::wstring block;
        for (const auto& [name, value] : all) block += name + L"=" + value + L'\0';
        // The second null after the last entry ends the block.
        block += L'\0';
        return block;
    }

    bool started_ = false;
    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
};

// Gives each test a fresh temporary folder named by this process id and the test name. The folder
// holds the engine's log and one output file per started program, and programs_ keeps every
// Program alive until TearDown.
class WindowsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, temp);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Putting the process id and test name in the folder keeps concurrent runs and different
        // tests from reading each other's logs.
        folder_ = std::filesystem::path(temp) /
                  (L"velto-window-" + std::to_wstring(GetCurrentProcessId()) + L"-" + to_wide(info->name()));
        // Clears whatever an earlier run with the same process id and test name left behind.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        log_ = folder_ / L"engine.jsonl";
    }
    void TearDown() override {
        // Clearing programs_ first ends the children and releases their files, so remove_all can
        // delete them. Its error code absorbs any failure.
        programs_.clear();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    Program& start(std::vector<std::string> args = {}, std::map<std::wstring, std::wstring> env = {},
                   const std::filesystem::path& program = stand_in_program()) {
        // `env` is taken by value, so adding the log variable never changes the caller's map.
        // Every program started here writes to the same engine log.
        env[L"VELTO_FAKE_WEBVIEW2_LOG"] = log_.wstring();
        // The file is numbered by the program's position in programs_, which is the index output()
        // takes: the first start writes program-0.log.
        const std::filesystem::path output = folder_ / (L"program-" + std::to_wstring(programs_.size()) + L".log");
        programs_.push_back(std::make_unique<Program>(program, args, env, output));
        // EXPECT instead of ASSERT because a function returning a value cannot use ASSERT. A
        // failed start then shows up again as an empty wait result.
        EXPECT_TRUE(programs_.back()->started()) << "cannot start " << to_utf8(program.wstring());
        // The reference stays valid as more programs start, because the vector holds pointers and
        // growing it never moves the Program objects.
        return *programs_.back();
    }

    std::string output(std::size_t index) const {
        return read_file(folder_ / (L"program-" + std::to_wstring(index) + L".log"));
    }

    // What the stand-in engine saw, one object per line.
    std::vector<json> engine_log() const {
        std::vector<json> lines;
        std::stringstream text(read_file(log_));
        for (std::string line; std::getline(text, line);)
            if (!line.empty()) lines.push_back(json::parse(line, nullptr, false));
        return lines;
    }
    std::vector<json> events(const std::string& name) const {
        std::vector<json> out;
        // Log order is kept, so back() on the result is the most recent event of that name.
        for (json& line : engine_log())
            if (line.value("event", "") == name) out.push_back(line);
        return out;
    }
    std::optional<json> event_for(const std::string& name, const std::string& uri) const {
        for (json& line : events(name))
            if (line.value("uri", "") == uri) return line;
        return std::nullopt;
    }
    bool wait_for_event(const std::string& name, std::chrono::milliseconds limit = 60s) const {
        // True as soon as at least one event of that name appears in the log.
        return eventually([&] { return !events(name).empty(); }, limit);
    }
    // The answers posted to the page, by call id: each is {id, envelope}, the envelope parsed.
    std::map<long long, json> answers() const {
        std::map<long long, json> out;
        for (json& line : events("posted")) {
            // A posted text is itself JSON, and its envelope is a JSON string inside it, so each
            // answer is parsed twice. Texts that are not objects with an id are skipped.
            json reply = json::parse(line.value("text", ""), nullptr, false);
            if (!reply.is_object() || !reply.contains("id")) continue;
            // A later post with the same id replaces the earlier one in the map.
            out[reply["id"].get<long long>()] = json::parse(reply.value("envelope", ""), nullptr, false);
        }
        return out;
    }

    std::filesystem::path folder_, log_;
    std::vector<std::unique_ptr<Program>> programs_;
};

SIZE client_size(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    // Client size in physical pixels; logical() turns it into 96-DPI units.
    return {client.right - client.left, client.bottom - client.top};
}

// Converts physical pixels to 96-DPI units with rounding. For example, 1620 px at 144 DPI gives
// 1620 × 96 / 144 = 1080.
int logical(int pixels, HWND window) { return MulDiv(pixels, 96, static_cast<int>(GetDpiForWindow(window))); }

TEST_F(WindowsWindowTest, OpensOneCentredWindowTitledVeltoThatCannotShrinkBelowItsStartSize) {
    Program& program = start();
    HWND window = program.wait_for_window();
    ASSERT_TRUE(window) << output(0);
    // Exactly one visible main window belongs to the process.
    EXPECT_EQ(windows_of(program.pid(), kMainWindowClass).size(), 1u);
    EXPECT_EQ(window_text(window), L"Velto");

    SIZE size = client_size(window);
    // The start size is 1080 × 700 logical units of client area, whatever the DPI.
    EXPECT_EQ(logical(size.cx, window), 1080);
    EXPECT_EQ(logical(size.cy, window), 700);
    RECT outer{};
    GetWindowRect(window, &outer);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& area = monitor.rcWork;
    // The outer rectangle's centre lies within 2 px of the work area's centre, which allows for
    // integer halving.
    EXPECT_NEAR((outer.left + outer.right) / 2, (area.left + area.right) / 2, 2);
    EXPECT_NEAR((outer.top + outer.bottom) / 2, (area.top + area.bottom) / 2, 2);

    // The view fills the client area.
    ASSERT_TRUE(wait_for_event("bounds"));
    // The latest bounds event is the size most recently given to the view.
    json bounds = events("bounds").back();
    EXPECT_EQ(bounds["width"], size.cx);
    EXPECT_EQ(bounds["height"], size.cy);

    // Smaller is refused, larger is allowed, and the view follows.
    SetWindowPos(window, nullptr, 0, 0, 600, 400, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The 600 × 400 request is below the minimum, so the client area stays at least the start
    // size.
    size = client_size(window);
    EXPECT_GE(logical(size.cx, window), 1080);
    EXPECT_GE(logical(size.cy, window), 700);
    // Grows the outer rectangle by 200 × 100 pixels, measured from the start size recorded in
    // `outer`.
    SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left + 200, outer.bottom - outer.top + 100,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    size = client_size(window);
    // 1080 + 200 = 1280 holds only where pixels and logical units match, that is at 96 DPI.
    EXPECT_EQ(logical(size.cx, window), 1280);
    // The view's bounds follow the resize asynchronously, so the last bounds event is polled until
    // its width matches.
    EXPECT_TRUE(eventually([&] { return events("bounds").back()["width"] == size.cx; }, 10s));
}

// The window's icon and the manifest are the program's own resources. (Wine answers another process's
// WM_GETICON with nothing, so the icon on the window itself is not read back here.)
TEST(WindowsProgramFile, CarriesItsIconAndAManifestForPerMonitorScaleUtf8AndCommonControls) {
    // These flags map the file only for reading resources, so none of its code runs and its
    // imports are not loaded.
    HMODULE file = LoadLibraryExW(stand_in_program().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_TRUE(file);
    EXPECT_TRUE(FindResourceW(file, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14))) << "icon group 1";  // RT_GROUP_ICON
    HRSRC manifest = FindResourceW(file, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    ASSERT_TRUE(manifest);
    // Resource data has no terminating null, so the string is built with the length SizeofResource
    // reports.
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(file, manifest)));
    const std::string text(bytes, SizeofResource(file, manifest));
    // Each part is matched as an exact substring, not parsed as XML, so attribute order and
    // quoting in the manifest must match character for character.
    for (const char* part : {"<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2",
                             "<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8<",
                             "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""})
        EXPECT_NE(text.find(part), std::string::npos) << part;
    FreeLibrary(file);
}

TEST_F(WindowsWindowTest, ServesTheStartPageOnItsOwnOriginWithThePolicyAndNothingElse) {
    // Variables that would open the view to others (a debugging port, another browser) never reach it.
    Program& program = start({}, {{L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"--remote-debugging-port=9222"},
                                  {L"webview2_browser_executable_folder", L"C:\\elsewhere"},
                                  {L"WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER", L"velto-debugger"}});
    // Waiting for visit_done means the navigation, its responses and its scripts have all been
    // logged before they are checked.
    ASSERT_TRUE(program.wait_for_window()) << output(0);
    ASSERT_TRUE(wait_for_event("visit_done")) << output(0);

    std::vector<json> environment = events("environment");
    // Exactly one environment was created for the view.
    ASSERT_EQ(environment.size(), 1u);
    const json& schemes = environment[0]["options"]["schemes"];
    // Exactly one custom scheme is registered.
    ASSERT_EQ(schemes.size(), 1u);
    EXPECT_EQ(schemes[0]["name"], "velto");
    EXPECT_EQ(schemes[0]["secure"], true);
    EXPECT_EQ(schemes[0]["authority"], true);
    EXPECT_EQ(schemes[0]["allowed_origins"], json::array({"velto://localhost"}));
    EXPECT_FALSE(environment[0]["options"].value("target_version", "").empty());
    EXPECT_EQ(environment[0]["engine_variables"], json::array());
    // The view's own store lives in the local application data folder.
    wchar_t* local = nullptr;
    // SHGetKnownFolderPath allocates the returned path, so it is freed with CoTaskMemFree once the
    // expected path has been built from it.
    ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)));
    const std::filesystem::path expected = std::filesystem::path(local) / kIdentifier / L"WebView2";
    CoTaskMemFree(local);
    EXPECT_EQ(environment[0]["user_data_folder"], to_utf8(expected.wstring()));

    std::vector<json> navigate = events("navigate");
    // The program started exactly one navigation.
    ASSERT_EQ(navigate.size(), 1u);
    EXPECT_EQ(navigate[0]["uri"], "velto://localhost/index.html");
    const json& settings = navigate[0]["settings"];
    EXPECT_EQ(settings["dev_tools"], false);
    EXPECT_EQ(settings["context_menus"], false);
    EXPECT_EQ(settings["accelerator_keys"], false);
    EXPECT_EQ(settings["zoom_control"], false);
    EXPECT_EQ(settings["host_objects"], false);
    // Web messages are the only setting left on; the bridge scripts checked below go through
    // chrome.webview.
    EXPECT_EQ(settings["web_messages"], true);

    std::optional<json> page = event_for("response", "velto://localhost/index.html");
    ASSERT_TRUE(page);
    EXPECT_EQ((*page)["status"], 200);
    EXPECT_EQ((*page)["headers"]["Content-Type"], "text/html; charset=utf-8");
    const std::string policy = (*page)["headers"].value("Content-Security-Policy", "");
    // rfind(prefix, 0) == 0 tests that the policy starts with the prefix.
    EXPECT_EQ(policy.rfind("default-src 'self'; img-src 'self' data: https://", 0), 0u) << policy;
    EXPECT_NE(policy.find("script-src 'self' 'sha256-"), std::string::npos) << policy;
    EXPECT_GT((*page)["body_size"].get<int>(), 0);
    // Paths the table lacks, and other hosts of the scheme, are not found.
    EXPECT_EQ((*event_for("response", "velto://localhost/assets/no-such-file.js.map"))["status"], 404);
    EXPECT_EQ((*event_for("response", "velto://elsewhere/index.html"))["status"], 404);

    // The bridge object and its relay go into every document the view creates, guarded to the top one.
    std::vector<json> scripts = events("script");
    // Turns true once any script mentions __velto, and every such script must start with the
    // top-window guard.
    bool bridge = false;
    for (const json& script : scripts) {
        const std::string text = script.value("text", "");
        if (text.find("__velto") == std::string::npos) continue;
        bridge = true;
        EXPECT_EQ(text.rfind("if (window === window.top) {", 0), 0u);
        EXPECT_NE(text.find("chrome.webview"), std::string::npos);
    }
    EXPECT_TRUE(bridge);
}

TEST_F(WindowsWindowTest, AnswersOnlyMessagesOfItsOwnTopLevelDocument) {
    // The clipboard holds text before the page asks for it.
    const std::wstring clip = L"clip \u2713 text";
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    // SetClipboardData needs GMEM_MOVEABLE memory; once the call succeeds the clipboard owns it,
    // so it is not freed here.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (clip.size() + 1) * sizeof(wchar_t));
    std::memcpy(GlobalLock(memory), clip.c_str(), (clip.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(memory);
    SetClipboardData(CF_UNICODETEXT, memory);
    CloseClipboard();

    Program& program = start();
    ASSERT_TRUE(program.wait_for_window()) << output(0);
    // The foreign messages came first: had they been answered, their answers would be here by now.
    ASSERT_TRUE(eventually([&] { return answers().size() >= 3; }, 60s)) << output(0);
    std::map<long long, json> answered = answers();
    EXPECT_EQ(answered.count(7), 0u) << "a page of another origin is never answered";
    EXPECT_EQ(answered.count(8), 0u) << "a frame of another origin is never answered";
    EXPECT_EQ(answered.count(9), 0u) << "another host of our own scheme is never answered";

    // An unknown command is answered with an error naming it, not left unanswered.
    EXPECT_EQ(answered[1], json({{"ok", false}, {"error", "Command no_such_command not found"}}));
    EXPECT_EQ(answered[2], json({{"ok", true}, {"value", to_utf8(clip)}}));
    // A command this window may not run is refused with an error, rather than ignored.
    EXPECT_EQ(answered[3], json({{"ok", false}, {"error", "Command window.set_title is not allowed for this window"}}));
    // Every answer goes to the page's own top-level URI.
    for (const json& posted : events("posted")) EXPECT_EQ(posted["to"], "velto://localhost/index.html");
}

TEST_F(WindowsWindowTest, CancelsForeignNavigationsAndRefusesNewWindows) {
    Program& program = start();
    ASSERT_TRUE(program.wait_for_window()) << output(0);
    ASSERT_TRUE(wait_for_event("visit_done")) << output(0);

    struct Case {
        const char* uri;
        bool cancelled;
    };
    // The program's own page and a fragment of it go through, while file, data and about:blank
    // targets are cancelled.
    for (const Case& c : {Case{"velto://localhost/index.html", false}, Case{"file:///C:/windows/win.ini", true},
                          Case{"data:text/html,elsewhere", true}, Case{"about:blank", true},
                          Case{"velto://localhost/index.html#again", false}}) {
        std::optional<json> navigation = event_for("navigation", c.uri);
        ASSERT_TRUE(navigation) << c.uri;
        EXPECT_EQ((*navigation)["cancelled"], c.cancelled) << c.uri;
    }
    // New-window requests are marked handled and open no window, even for the program's own
    // origin.
    for (const char* uri : {"velto://localhost/index.html", "velto://elsewhere/"}) {
        std::optional<json> request = event_for("new_window", uri);
        ASSERT_TRUE(request) << uri;
        EXPECT_EQ((*request)["handled"], true) << uri;
        EXPECT_EQ((*request)["new_window"], false) << uri;
    }
    // Still exactly one main window after all the refused requests.
    EXPECT_EQ(windows_of(program.pid(), kMainWindowClass).size(), 1u);
}

TEST_F(WindowsWindowTest, ASecondStartHandsOverAndTheRunningWindowTakesTheFocus) {
    Program& first = start({"--first"});
    HWND window = first.wait_for_window();
    ASSERT_TRUE(window) << output(0);
    // Something else has the focus meanwhile.
    HWND other = CreateWindowExW(0, L"STATIC", L"elsewhere", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                                 nullptr, nullptr, nullptr);
    SetForegroundWindow(other);
    // Foreground changes may lag, so the test waits until the program's window has actually lost
    // it.
    ASSERT_TRUE(eventually([&] { return GetForegroundWindow() != window; }, 10s));

    // The second start, with an argument containing a space, must exit with 0 without opening a
    // main window of its own.
    Program& second = start({"--second", "two words"});
    EXPECT_EQ(second.wait_exit(60s), 0u) << output(1);
    EXPECT_TRUE(windows_of(second.pid(), kMainWindowClass).empty());
    // The hand-over brings the running window to the foreground.
    EXPECT_TRUE(eventually([&] { return GetForegroundWindow() == window; }, 20s));
    EXPECT_TRUE(first.running());
    DestroyWindow(other);
}

// Returns once `window`'s thread has taken every message queued for it before the call: a message
// sent to it is handled when that thread next asks for messages, ahead of its posted ones, so the
// second round trip ends only after the posted ones queued before the first were taken.
void drain_messages(HWND window) {
    DWORD_PTR ignored = 0;
    // Each round trip waits at most 20 s, so a hung program cannot stall the test forever; the
    // result is ignored.
    for (int round = 0; round < 2; ++round) SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 20000, &ignored);
}

TEST_F(WindowsWindowTest, AMinimisedWindowStaysMinimisedWhenTheProgramIsStartedAgain) {
    Program& first = start();
    HWND window = first.wait_for_window();
    ASSERT_TRUE(window) << output(0);
    ShowWindow(window, SW_MINIMIZE);
    // IsIconic returns a BOOL, so it is compared with TRUE.
    ASSERT_TRUE(eventually([&] { return IsIconic(window) == TRUE; }, 10s));

    Program& second = start();
    EXPECT_EQ(second.wait_exit(60s), 0u) << output(1);
    // The running instance had the hand-over queued before the second start ended.
    drain_messages(window);
    // The hand-over leaves a minimised window minimised instead of restoring it.
    EXPECT_TRUE(IsIconic(window));
    EXPECT_TRUE(first.running());
}

TEST_F(WindowsWindowTest, RestartStartsTheProgramAgainWithTheSameArgumentsAsTheRunningInstance) {
    // The variable holds a JSON array of JSON strings, each a call the engine sends to the page;
    // here it is one restart_app with empty args.
    Program& first = start({"--first", "two words"}, {{L"VELTO_FAKE_WEBVIEW2_CALLS", LR"(["{\"cmd\":\"restart_app\",\"args\":{}}"])"}});
    ASSERT_TRUE(first.wait_for_window()) << output(0);
    // The first instance exits with 0 once it has started its replacement.
    EXPECT_EQ(first.wait_exit(60s), 0u) << output(0);

    // The new process opens its own view, with the same command line but for the program's path.
    ASSERT_TRUE(eventually([&] { return events("environment").size() == 2; }, 60s)) << output(0);
    std::vector<json> environment = events("environment");
    // The test did not start the replacement, so its id comes from the log.
    const DWORD restarted = environment[1]["pid"].get<DWORD>();
    EXPECT_NE(restarted, first.pid());
    auto arguments = [](const json& line) {
        const std::string text = line.value("command_line", "");
        // Keeps everything after the first ".exe". A quoted path leaves its closing quote in, so
        // `"C:\x\v.exe" --first` becomes `" --first`.
        return text.substr(text.find(".exe") + 4);  // past the program's path, quoted or not
    };
    EXPECT_EQ(arguments(environment[1]), arguments(environment[0]));
    // The argument with a space is passed on still quoted.
    EXPECT_NE(arguments(environment[1]).find("--first \"two words\""), std::string::npos) << arguments(environment[1]);
    // No Program owns the replacement, so the test opens its own handle to check on it and end it.
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, restarted);
    ASSERT_TRUE(process);
    EXPECT_TRUE(eventually([&] { return !windows_of(restarted, kMainWindowClass).empty(); }, 60s));

    // It holds the guard now: a further start hands over to it.
    Program& next = start();
    EXPECT_EQ(next.wait_exit(60s), 0u) << output(1);
    // The replacement is still running after the further start has exited.
    EXPECT_EQ(WaitForSingleObject(process, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // Ends the replacement by hand, since no Program destructor will.
    TerminateProcess(process, 255);
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
}

TEST_F(WindowsWindowTest, ClosingTheWindowEndsTheProgramWithZero) {
    Program& program = start();
    HWND window = program.wait_for_window();
    ASSERT_TRUE(window) << output(0);
    // Posts the same message a user's close would send.
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.wait_exit(30s), 0u) << output(0);
    // The engine logged that the view was closed.
    EXPECT_FALSE(events("closed").empty()) << "the view was closed with the window";
}

// With no runtime the program names the download page in a message box and ends with a failure,
// whether the stand-in or the real loader (which finds no runtime under Wine) says so.
TEST_F(WindowsWindowTest, WithoutARuntimeAMessageBoxNamesTheDownloadPageAndTheExitFails) {
    // Each case gives a label for the trace, the program to run and the extra variables it needs.
    struct Case {
        const char* what;
        std::filesystem::path program;
        std::map<std::wstring, std::wstring> env;
    };
    // The variable makes the fake engine report no runtime; the real loader needs nothing set.
    for (const Case& c : {Case{"stand-in", stand_in_program(), {{L"VELTO_FAKE_WEBVIEW2_NO_RUNTIME", L"1"}}},
                          Case{"real loader", real_loader_program(), {}}}) {
        SCOPED_TRACE(c.what);
        // The number of programs before this start is the index of its output file.
        const std::size_t index = programs_.size();
        Program& program = start({}, c.env, c.program);
        // "#32770" is the system class of dialog windows, which message boxes use.
        HWND box = program.wait_for_window(L"#32770");
        ASSERT_TRUE(box) << output(index);
        EXPECT_EQ(window_text(box), L"Velto");
        const std::string texts = to_utf8(child_texts(box));
        EXPECT_NE(texts.find("WebView2 Runtime"), std::string::npos) << texts;
        EXPECT_NE(texts.find("https://developer.microsoft.com/microsoft-edge/webview2/"), std::string::npos) << texts;
        // No main window opens while the box is shown.
        EXPECT_TRUE(windows_of(program.pid(), kMainWindowClass).empty());
        // Posting IDOK dismisses the box as pressing OK would.
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        std::optional<DWORD> code = program.wait_exit(30s);
        ASSERT_TRUE(code) << output(index);
        // Any nonzero exit code counts as the failure.
        EXPECT_NE(*code, 0u);
    }
}

}  // namespace
}  // namespace velto::test
