#pragma once
// The window shell as the start-up code sees it: one window showing the embedded page, the bridge that
// carries the page's calls in, the clipboard and the event loop. No toolkit type appears here, so that
// another backend can slot in behind the same interface.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/application.hpp"
#include "platform/invoke_call.hpp"

namespace velto::platform {

struct WindowOptions {
    std::string label;  // how the core looks the window up ("main")
    std::string title;
    int width = 0, height = 0, min_width = 0, min_height = 0;
    bool centered = true, resizable = true, decorations = true;
    std::vector<std::uint8_t> icon_rgba;  // square RGBA rows, top to bottom; empty: no icon
    int icon_size = 0;
};

struct PageOptions {
    std::string scheme = "velto";          // the page's own origin is "{scheme}://localhost"
    std::string start_path = "/index.html";
    // The decoded bytes served for an exact path, or nothing (answered 404).
    std::function<std::optional<std::string>(std::string_view path)> load;
    std::function<std::string(std::string_view path)> content_type;
    std::string content_security_policy;
    std::string navigator_platform = "Win32";  // what the page reads from navigator.platform
};

struct ShellOptions {
    std::string application_name;  // shown by automation tools
    std::filesystem::path data_dir;   // the web view's own store lives below it
    std::filesystem::path cache_dir;
    WindowOptions window;
    PageOptions page;
    // Test-only: lets a WebDriver session drive the window. Never on unless asked for.
    bool automation = false;
    // Benchmark-only: prints "first-script" on stdout when the page's first script can run.
    bool trace_startup = false;
    // Test-only: the page's console messages go to stdout, so that a test can fail on any error.
    bool console_to_stdout = false;
    // Every page call from our own page; the shell has already refused calls from anywhere else.
    std::function<void(InvokeCall)> on_call;
};

class Window {
public:
    virtual ~Window() = default;
    virtual void show() = 0;
    // Takes the keyboard focus unless the window is minimised: a minimised window stays minimised.
    virtual void focus() = 0;
    virtual void set_title(const std::string& title) = 0;
    // Starts moving the window with the pointer, as a press on a title bar would.
    virtual void start_dragging() = 0;
};

class WindowShell : public Application {
public:
    virtual Window* find_window(std::string_view label) = 0;
    // Reads the clipboard's text on the main thread; `done` gets nothing when it holds no text.
    virtual void read_clipboard_text(std::function<void(std::optional<std::string>)> done) = 0;
    // Opens the window, calls `on_started` once it exists, runs the event loop until the window is
    // closed or an exit is asked for, calls `on_loop_end`, and returns the loop's exit code. When a
    // restart was requested, the program is started again after `on_loop_end` and 0 is returned.
    virtual int run(const std::function<void()>& on_started, const std::function<void()>& on_loop_end) = 0;
    // Ends the event loop with `code` (from any thread).
    virtual void exit(int code) = 0;
};

// Exit code of the loop that ends for a restart.
inline constexpr int kRestartExitCode = 0x7FFFFFFF;

// The backend's shell. Throws velto::Error when the window system or the web view cannot be set up.
std::unique_ptr<WindowShell> make_window_shell(ShellOptions options, std::vector<std::string> argv);

}  // namespace velto::platform
