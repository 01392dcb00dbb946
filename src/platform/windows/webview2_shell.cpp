// The Windows window shell: one Win32 window holding a WebView2 view that shows the embedded page from
// the program's own scheme, with the page's calls arriving as web messages of the top-level document.
#include "platform/windows/webview2_sdk.hpp"

#include <shellapi.h>
#include <shlwapi.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <exception>
#include <utility>

#include "base/error.hpp"
#include "platform/browser_opener.hpp"
#include "platform/page_bridge_script.hpp"
#include "platform/page_rules.hpp"
#include "platform/process_runner.hpp"
#include "platform/updater.hpp"
#include "platform/window_shell.hpp"
#include "platform/windows/webview2_loader.hpp"
#include "platform/windows/task_window.hpp"
#include "platform/windows/webview2_options.hpp"
#include "platform/windows/wide_text.hpp"

namespace velto::platform {
namespace {

using windows::Com;
using windows::make_handler;
using windows::take_task_string;
using windows::to_utf8;
using windows::to_wide;

// Registered by create_window and named again in its CreateWindowExW call, so the class and the
// window always use this one name.
constexpr wchar_t kWindowClass[] = L"VeltoMainWindow";
constexpr wchar_t kTaskWindowClass[] = L"Veltowindows::TaskWindow";
// Loaded twice in create_window: at the default size for the big icon, and at the system's
// small-icon metrics for the small one.
constexpr WORD kIconResource = 1;  // the program's icon in its resource file
// The DPI at which one logical pixel is one device pixel. outer_size scales by dpi / kBaseDpi, so
// 144 DPI makes every size 1.5 times larger.
constexpr UINT kBaseDpi = 96;
constexpr std::string_view kForeignCaller = "Calls are accepted only from the application's own page";
constexpr std::string_view kRuntimeDownloadPage = "https://developer.microsoft.com/microsoft-edge/webview2/";
// The exit code when the window cannot be shown for want of the web view.
constexpr int kNoWebViewExitCode = 1;

// The page's relay on WebView2, in the top-level document only: a call goes to the shell as the web
// message "<id>:<message JSON>", an answer comes back as the text {id, envelope}. The shell answers
// only messages whose document is at our own origin, so a frame or a foreign page reaches nothing.
constexpr std::string_view kRelayScript = R"js((function () {
  'use strict';
  var webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  var doc = document;
  doc.addEventListener('velto-bridge-call', function (event) {
    var call;
    try { call = JSON.parse(event.detail); } catch (e) { return; }
    if (typeof call !== 'object' || call === null || typeof call.id !== 'number') return;
    // A bytes payload is only marked: no command takes one, and the core answers such a call itself.
    var message = call.bytes ? { cmd: call.name, bytes: true } : { cmd: call.name, args: call.args };
    webview.postMessage(call.id + ':' + JSON.stringify(message));
  });
  webview.addEventListener('message', function (event) {
    if (typeof event.data === 'string') doc.dispatchEvent(new CustomEvent('velto-bridge-reply', { detail: event.data }));
  });
})();)js";

// The whole text is wrapped in a test for the top window. In a frame the test is false, so neither
// the bridge nor the relay is set up there. The two scripts are joined inside one block, bridge
// first.
std::string top_document_bridge_script() {
    return "if (window === window.top) {\n" + std::string(kPageBridgeScript) + "\n" + std::string(kRelayScript) + "\n}";
}

// The loader takes WEBVIEW2_* variables over the program's own choices (browser arguments such as a
// remote-debugging port, another browser folder or user-data folder, a script debugger's pipe): any
// program that starts ours could open the page and its bridge to others. They are dropped first.
void drop_engine_overrides() {
    // Names are gathered first and removed only after the block is freed, so the block is never
    // changed while it is being walked.
    std::vector<std::wstring> names;
    if (wchar_t* strings = GetEnvironmentStringsW()) {
        // The block is a run of NUL-terminated "name=value" entries ended by an empty one. Each
        // step skips one entry and its terminator.
        for (const wchar_t* entry = strings; *entry; entry += wcslen(entry) + 1) {
            const std::wstring_view text(entry);
            // The search starts at 1 because Windows keeps hidden entries such as "=C:=C:\dir"
            // whose names begin with '='.
            const std::size_t equals = text.find(L'=', 1);
            const std::wstring_view name = text.substr(0, equals);
            // The comparison is ordinal and ignores case (the TRUE argument), so "webview2_x" is
            // caught too. A name that is exactly "WEBVIEW2_" has size 9 and is kept.
            if (name.size() > 9 && CompareStringOrdinal(name.data(), 9, L"WEBVIEW2_", 9, TRUE) == CSTR_EQUAL)
                names.emplace_back(name);
        }
        FreeEnvironmentStringsW(strings);
    }
    // A null value deletes the variable from this process's environment, which is the one the
    // loader reads later.
    for (const std::wstring& name : names) SetEnvironmentVariableW(name.c_str(), nullptr);
}

// An HRESULT is looked up as a system error code, through the same text lookup used for
// GetLastError values.
std::string hresult_text(HRESULT hr) { return windows::system_error_text(static_cast<DWORD>(hr)); }

// Turns a failed call into an Error that names the step, e.g. "cannot open the page: <system
// text>". The catch in on_controller turns it into fail_web_view.
void check(HRESULT hr, std::string_view what) {
    if (FAILED(hr)) throw Error(std::string(what) + ": " + hresult_text(hr));
}

// Where answers go: the view while it shows the document that made the calls. Main thread only.
struct AnswerChannel {
    // Set once the controller exists and cleared on WM_DESTROY; a posted answer that finds it null
    // is dropped.
    Com<ICoreWebView2> view;
    // Raised by on_navigation for each allowed top-level navigation. A responder keeps the value
    // it was made with, and its answer is posted only while the two still match.
    unsigned document = 0;  // counts the top-level documents the view has started
};

// Answers one page call once, as a web message to the document that made it; an answer for a
// document that has since gone is dropped.
class WebMessageResponder final : public Responder {
public:
    // The task window carries the answer to the main thread. The channel is held weakly, so if the
    // shell is gone the posted task finds nothing and does nothing.
    WebMessageResponder(std::shared_ptr<windows::TaskWindow> tasks, std::weak_ptr<AnswerChannel> channel, unsigned document,
                        long long id)
        : tasks_(std::move(tasks)), channel_(std::move(channel)), document_(document), id_(id) {}

    // exchange lets the first of resolve, reject or destruction win. Whichever comes later sees
    // true and sends nothing.
    ~WebMessageResponder() override {
        // Dropped unanswered: the page still gets one answer rather than waiting for ever.
        if (!answered_.exchange(true)) send(reject_envelope("The call was dropped without an answer"));
    }

    // Both go through answer, so any resolve or reject after the first one is ignored.
    void resolve(std::string compact_json) override { answer(resolve_envelope(compact_json)); }
    void reject(std::string text) override { answer(reject_envelope(text)); }

private:
    void answer(std::string envelope) {
        if (answered_.exchange(true)) return;
        send(std::move(envelope));
    }

    // Builds {"id": id, "envelope": text} as compact JSON. The relay script passes this text to
    // the page as a velto-bridge-reply event.
    void send(std::string envelope) {
        nlohmann::json reply = {{"id", id_}, {"envelope", std::move(envelope)}};
        // With the replace handler, invalid UTF-8 in the envelope becomes replacement characters
        // instead of an exception, so a malformed answer still reaches the page.
        std::wstring text = to_wide(reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        // Whichever thread answers, the view is touched only inside this posted task.
        tasks_->post([channel = channel_, document = document_, text = std::move(text)] {
            std::shared_ptr<AnswerChannel> open = channel.lock();
            // Three checks: the shell still exists, the window has not been destroyed, and the
            // document that asked is still the one shown.
            if (open && open->view && open->document == document) open->view->PostWebMessageAsString(text.c_str());
        });
    }

    std::shared_ptr<windows::TaskWindow> tasks_;
    std::weak_ptr<AnswerChannel> channel_;
    unsigned document_;
    long long id_;
    std::atomic<bool> answered_{false};
};

// The DPI-scaled outer size of a window whose client area is `width` x `height` logical pixels.
SIZE outer_size(int width, int height, DWORD style, DWORD ex_style, UINT dpi) {
    // Example: 800 x 600 logical pixels at 144 DPI give a 1200 x 900 client area.
    // AdjustWindowRectExForDpi then widens that by the frame and caption of this style at that
    // DPI.
    RECT rect{0, 0, MulDiv(width, static_cast<int>(dpi), kBaseDpi), MulDiv(height, static_cast<int>(dpi), kBaseDpi)};
    AdjustWindowRectExForDpi(&rect, style, FALSE, ex_style, dpi);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

// The Window the core gets for the main window. It only wraps window_ and is dropped on
// WM_DESTROY.
class Win32MainWindow final : public Window {
public:
    explicit Win32MainWindow(HWND window) : window_(window) {}

    void show() override {
        // Showing a minimised window would also restore it: it is left as it is.
        if (!IsWindowVisible(window_)) ShowWindow(window_, SW_SHOWNORMAL);
    }

    void focus() override {
        // A minimised window is neither brought to the front nor focused.
        if (IsIconic(window_)) return;
        SetForegroundWindow(window_);
        SetFocus(window_);
    }

    void set_title(const std::string& title) override { SetWindowTextW(window_, to_wide(title).c_str()); }

    void start_dragging() override {
        // The drag follows a press of the primary button; once it is up there is nothing to drag.
        const int primary = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
        // The high bit of GetAsyncKeyState is set while the key is down. When the user has swapped
        // the buttons, the primary button is the right one.
        if (!(GetAsyncKeyState(primary) & 0x8000)) return;
        POINT cursor{};
        GetCursorPos(&cursor);
        // The view holds the pointer; handed to the frame as a press on the caption, the system's own
        // move loop takes over.
        ReleaseCapture();
        // The cursor position is in screen coordinates, which is the form WM_NCLBUTTONDOWN
        // carries.
        PostMessageW(window_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
    }

private:
    HWND window_;
};

class WebView2Shell final : public WindowShell {
public:
    // The restart reads the arguments from the system's own wide command line, not from the narrow argv.
    explicit WebView2Shell(ShellOptions options)
        : options_(std::move(options)), origin_(own_origin(options_.page)),
          browser_(make_system_browser_opener()), tasks_(std::make_shared<windows::TaskWindow>(L"VeltoMainThreadTasks")),
          channel_(std::make_shared<AnswerChannel>()) {}

    // DestroyWindow runs the WM_DESTROY handling, which closes the controller and clears the view.
    // The task window is closed after that.
    ~WebView2Shell() override {
        if (window_) DestroyWindow(window_);
        tasks_->close();
    }

    // Application
    void request_restart() override {
        // Set before exit, so run sees it once the loop has ended and starts the new process.
        restart_ = true;
        exit(kRestartExitCode);
    }
    void post_to_main(std::function<void()> task) override { tasks_->post(std::move(task)); }
    std::filesystem::path data_dir() const override { return options_.data_dir; }

    // WindowShell
    Window* find_window(std::string_view label) override {
        // There is only the one main window. It is found by its configured label, and only while
        // it is open.
        return main_window_ && label == options_.window.label ? main_window_.get() : nullptr;
    }

    void read_clipboard_text(std::function<void(std::optional<std::string>)> done) override {
        // Runs through the task window, as post_to_main does, so the clipboard is opened with
        // window_ as owner. done then gets the text or nullopt.
        tasks_->post([this, done = std::move(done)] { done(clipboard_text()); });
    }

    void exit(int code) override {
        // exit_code_ is set inside the task, so a later WM_DESTROY posts the same code. running_
        // ensures one quit message in all, whether it comes from here or from WM_DESTROY.
        tasks_->post([this, code] {
            exit_code_ = code;
            if (running_) {
                running_ = false;
                PostQuitMessage(code);
            }
        });
    }

    int run(const std::function<void()>& on_started, const std::function<void()>& on_loop_end) override {
        // Stays kNoWebViewExitCode when the web view cannot start; in that case the loop is never
        // entered.
        int code = kNoWebViewExitCode;
        if (start_web_view()) {
            // The environment request is already under way by now. Whichever of on_environment and
            // create_window comes second starts the controller.
            create_window();
            // on_started runs before the window is first shown.
            on_started();
            ShowWindow(window_, SW_SHOWNORMAL);
            UpdateWindow(window_);
            running_ = true;
            code = message_loop();
        }
        // Called whether or not the loop ran.
        on_loop_end();
        // After a restart this process returns 0 whatever the loop returned. start_again only
        // prints its failures.
        if (!restart_) return code;
        start_again();
        return 0;
    }

private:
    // Loads the loader, checks that a runtime is there and starts making the environment; the view
    // follows once the environment exists. Says why to the user and returns false when it cannot.
    bool start_web_view() {
        // Must come before the loader is loaded and the environment is made, so neither sees those
        // variables.
        drop_engine_overrides();
        try {
            // A loader that is missing or cannot be loaded from the executable's folder ends the
            // start with a request to reinstall.
            loader_ = std::make_unique<windows::WebView2Loader>(windows::executable_folder());
        } catch (const std::exception& e) {
            tell_user("The program's files are incomplete (" + std::string(e.what()) + "). Install it again.");
            return false;
        }
        // No runtime version means no runtime is installed. The user gets the download page and
        // the start ends.
        if (!loader_->runtime_version()) {
            tell_user(options_.application_name + " needs the Microsoft Edge WebView2 Runtime, which is not installed on "
                      "this computer.\n\nInstall it from " + std::string(kRuntimeDownloadPage) + " and start " +
                      options_.application_name + " again.");
            return false;
        }
        // One scheme is registered, the page's own, and origin_ is the only origin allowed to
        // reach it.
        Com<ICoreWebView2EnvironmentOptions> environment_options = windows::make_environment_options(
            VELTO_WEBVIEW2_TARGET_VERSION,
            {{to_wide(options_.page.scheme), {to_wide(origin_)}}});
        auto done = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
            [this](HRESULT result, ICoreWebView2Environment* environment) { return on_environment(result, environment); });
        // User data goes under cache_dir/WebView2. Only a failure to start the request ends here;
        // a failure reported later arrives in on_environment.
        HRESULT hr = loader_->create_environment(options_.cache_dir / "WebView2", environment_options.get(), done.get());
        if (FAILED(hr)) {
            tell_user("The web view cannot start: " + hresult_text(hr));
            return false;
        }
        return true;
    }

    // Printed to stderr and shown in a box. window_ may still be null, and then the box has no
    // owner.
    void tell_user(const std::string& text) const {
        std::fprintf(stderr, "velto: %s\n", text.c_str());
        std::fflush(stderr);
        MessageBoxW(window_, to_wide(text).c_str(), to_wide(options_.window.title).c_str(), MB_OK | MB_ICONERROR);
    }

    // The page cannot be shown after all: the user is told and the loop ends.
    void fail_web_view(const std::string& text) {
        tell_user("The web view cannot start: " + text);
        // Ends the loop through exit, with kNoWebViewExitCode as the code.
        exit(kNoWebViewExitCode);
    }

    void create_window() {
        const WindowOptions& w = options_.window;
        WNDCLASSEXW type{};
        type.cbSize = sizeof type;
        type.style = CS_HREDRAW | CS_VREDRAW;
        type.lpfnWndProc = &WebView2Shell::procedure;
        type.hInstance = GetModuleHandleW(nullptr);
        type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        type.lpszClassName = kWindowClass;
        type.hIcon = static_cast<HICON>(LoadImageW(type.hInstance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, 0, 0,
                                                   LR_DEFAULTSIZE | LR_SHARED));
        type.hIconSm = static_cast<HICON>(LoadImageW(type.hInstance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                                     GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                                     LR_SHARED));
        RegisterClassExW(&type);

        style_ = WS_OVERLAPPEDWINDOW;
        // Without resizing, the sizing frame and the maximise box are removed.
        if (!w.resizable) style_ &= ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
        // Without decorations the window is a popup with no caption. It keeps the minimise box,
        // and keeps a sizing frame only when resizable.
        if (!w.decorations) style_ = WS_POPUP | WS_MINIMIZEBOX | (w.resizable ? WS_THICKFRAME : 0);
        // this is the creation parameter. procedure stores it at WM_NCCREATE, before
        // CreateWindowExW returns.
        window_ = CreateWindowExW(0, kWindowClass, to_wide(w.title).c_str(), style_, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, type.hInstance, this);
        if (!window_) throw Error("cannot create the window: " + windows::system_error_text(GetLastError()));
        // Set on the window as well, where the task bar and other programs ask for it.
        if (type.hIcon) SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(type.hIcon));
        if (type.hIconSm) SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(type.hIconSm));
        // Placed only after creation, because the size depends on the window's own DPI.
        place_window();
        main_window_ = std::make_unique<Win32MainWindow>(window_);
        // The environment was ready before the window existed; the controller it could not start
        // then is started now.
        if (controller_pending_) {
            controller_pending_ = false;
            create_controller();
        }
    }

    // The start size at the window's DPI, centred in the work area of its monitor.
    void place_window() {
        const WindowOptions& w = options_.window;
        const UINT dpi = GetDpiForWindow(window_);
        const SIZE size = outer_size(w.width, w.height, style_, 0, dpi);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor);
        const RECT& area = monitor.rcWork;
        // Example: a work area 1920 wide and a window 1216 wide give x = 0 + (1920 - 1216) / 2 =
        // 352.
        int x = area.left + (area.right - area.left - size.cx) / 2, y = area.top + (area.bottom - area.top - size.cy) / 2;
        if (!w.centered) x = y = CW_USEDEFAULT;
        SetWindowPos(window_, nullptr, x, y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    }

    int message_loop() {
        MSG message;
        // GetMessageW returns 0 on WM_QUIT and -1 on error; both end the loop.
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        running_ = false;
        // The code last set through exit, or 0 when the window was simply closed.
        return exit_code_;
    }

    HRESULT on_environment(HRESULT result, ICoreWebView2Environment* environment) {
        // A success that brings no environment is reported as E_FAIL, so the user still sees a
        // reason.
        if (FAILED(result) || !environment) {
            fail_web_view(hresult_text(FAILED(result) ? result : E_FAIL));
            return S_OK;
        }
        // share adds a reference, because the environment given to the handler is only borrowed
        // for the call.
        environment_ = Com<ICoreWebView2Environment>::share(environment);
        // The environment can be ready before the window exists when the loader answers at once.
        if (window_) create_controller();
        else controller_pending_ = true;
        return S_OK;
    }

    void create_controller() {
        auto done = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
            IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
            [this](HRESULT result, ICoreWebView2Controller* controller) { return on_controller(result, controller); });
        // The controller is hosted in window_, and its completion arrives in on_controller.
        HRESULT hr = environment_->CreateCoreWebView2Controller(window_, done.get());
        if (FAILED(hr)) fail_web_view(hresult_text(hr));
    }

    HRESULT on_controller(HRESULT result, ICoreWebView2Controller* controller) {
        if (FAILED(result) || !controller) {
            fail_web_view(hresult_text(FAILED(result) ? result : E_FAIL));
            return S_OK;
        }
        // The window was destroyed while the controller was being made, so the controller is
        // closed instead of kept.
        if (!window_) {
            controller->Close();
            return S_OK;
        }
        try {
            controller_ = Com<ICoreWebView2Controller>::share(controller);
            check(controller_->get_CoreWebView2(view_.put()), "cannot reach the web view");
            configure_view();
            resize_view();
            // The channel gets the view before the first navigation, so answers to that document's
            // calls can be posted.
            channel_->view = view_;
            // The first document is at the shell's own origin, and its requests come back through
            // on_request.
            std::wstring start = to_wide(origin_ + options_.page.start_path);
            check(view_->Navigate(start.c_str()), "cannot open the page");
        } catch (const std::exception& e) {
            fail_web_view(e.what());
        }
        return S_OK;
    }

    void configure_view() {
        Com<ICoreWebView2Settings> settings;
        check(view_->get_Settings(settings.put()), "cannot reach the web view's settings");
        // A shipped program has no developer tools, no browser menu and no browser keys (reload,
        // find, print, zoom); the page brings what it needs.
        settings->put_AreDevToolsEnabled(FALSE);
        settings->put_AreDefaultContextMenusEnabled(FALSE);
        settings->put_IsZoomControlEnabled(FALSE);
        settings->put_AreHostObjectsAllowed(FALSE);
        settings->put_IsStatusBarEnabled(FALSE);
        // On a runtime without ICoreWebView2Settings3 the query gives nothing, and the browser
        // keys stay as they are.
        if (auto keys = settings.query<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3))
            keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);

        // Both scripts are registered before the first navigation, so they also run in the start
        // page.
        add_script(navigator_platform_script(options_.page.navigator_platform));
        add_script(top_document_bridge_script());

        // Every request to the page's scheme, of every resource kind, is routed to on_request.
        const std::wstring filter = to_wide(options_.page.scheme + "://*");
        check(view_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
              "cannot serve the page");
        // One token variable receives each registration's token in turn.
        EventRegistrationToken token{};
        check(view_->add_WebResourceRequested(
                  make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
                      IID_ICoreWebView2WebResourceRequestedEventHandler,
                      [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) { return on_request(args); })
                      .get(),
                  &token),
              "cannot serve the page");
        // The two handlers share on_navigation. Top-level navigations pass true and frame
        // navigations pass false; only the first kind starts a new document.
        auto navigation = make_handler<ICoreWebView2NavigationStartingEventHandler>(
            IID_ICoreWebView2NavigationStartingEventHandler,
            [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) { return on_navigation(args, true); });
        auto frame_navigation = make_handler<ICoreWebView2NavigationStartingEventHandler>(
            IID_ICoreWebView2NavigationStartingEventHandler,
            [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) { return on_navigation(args, false); });
        check(view_->add_NavigationStarting(navigation.get(), &token), "cannot watch navigations");
        check(view_->add_FrameNavigationStarting(frame_navigation.get(), &token), "cannot watch navigations");
        check(view_->add_NewWindowRequested(make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
                                                IID_ICoreWebView2NewWindowRequestedEventHandler,
                                                [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                                                    return on_new_window(args);
                                                })
                                                .get(),
                                            &token),
              "cannot refuse new windows");
        check(view_->add_WebMessageReceived(make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
                                                IID_ICoreWebView2WebMessageReceivedEventHandler,
                                                [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                                                    return on_message(args);
                                                })
                                                .get(),
                                            &token),
              "cannot receive the page's calls");
        // When the page calls window.close(), the window gets WM_CLOSE. Its default handling
        // destroys the window, and WM_DESTROY ends the loop.
        check(view_->add_WindowCloseRequested(make_handler<ICoreWebView2WindowCloseRequestedEventHandler>(
                                                  IID_ICoreWebView2WindowCloseRequestedEventHandler,
                                                  [this](ICoreWebView2*, IUnknown*) {
                                                      if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
                                                      return S_OK;
                                                  })
                                                  .get(),
                                              &token),
              "cannot watch the page");
    }

    void add_script(const std::string& script) {
        auto done = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, [this](HRESULT result, LPCWSTR) {
                // The script is added asynchronously; a failure reported afterwards still ends the
                // start.
                if (FAILED(result)) fail_web_view("cannot prepare the page: " + hresult_text(result));
                return S_OK;
            });
        check(view_->AddScriptToExecuteOnDocumentCreated(to_wide(script).c_str(), done.get()), "cannot prepare the page");
    }

    void resize_view() {
        // WM_SIZE can arrive before the controller exists.
        if (!controller_) return;
        RECT client{};
        GetClientRect(window_, &client);
        // The view fills the whole client area.
        controller_->put_Bounds(client);
    }

    HRESULT on_request(ICoreWebView2WebResourceRequestedEventArgs* args) {
        Com<ICoreWebView2WebResourceRequest> request;
        // A request that cannot be read gets no response set here.
        if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
        LPWSTR raw = nullptr;
        if (FAILED(request->get_Uri(&raw))) return S_OK;
        const std::string uri = to_utf8(take_task_string(raw));
        const auto [host, path] = split_address(uri);
        // serve_asset decides status, headers and body from the page settings, the host and the
        // path alone; the query and fragment never reach it.
        AssetResponse asset = serve_asset(options_.page, host, path);

        std::wstring headers;
        // Headers are built in the "Name: value\r\n" form that CreateWebResourceResponse takes.
        for (const auto& [name, value] : asset.headers) headers += to_wide(name) + L": " + to_wide(value) + L"\r\n";
        // SHCreateMemStream makes a stream holding a copy of the bytes, so asset may go once this
        // returns. adopt takes the reference the stream is returned with.
        Com<IStream> body = Com<IStream>::adopt(SHCreateMemStream(reinterpret_cast<const BYTE*>(asset.body.data()),
                                                                  static_cast<UINT>(asset.body.size())));
        Com<ICoreWebView2WebResourceResponse> response;
        // Only 200 and 404 get their own reason phrase; any other status is sent as "Internal
        // Server Error".
        const wchar_t* reason = asset.status == 200 ? L"OK" : asset.status == 404 ? L"Not Found" : L"Internal Server Error";
        // If the response cannot be made, none is set.
        if (SUCCEEDED(environment_->CreateWebResourceResponse(body.get(), asset.status, reason, headers.c_str(),
                                                              response.put())))
            args->put_Response(response.get());
        return S_OK;
    }

    // The host and the path of "{scheme}://host/path?query#fragment".
    static std::pair<std::string, std::string> split_address(const std::string& uri) {
        std::size_t start = uri.find("://");
        if (start == std::string::npos) return {};
        start += 3;
        std::size_t end = uri.find_first_of("/?#", start);
        std::string host = uri.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // When the host is followed by '?', '#' or nothing at all, the path is "/".
        std::string path = end == std::string::npos || uri[end] != '/' ? "/" : uri.substr(end);
        path = path.substr(0, path.find_first_of("?#"));
        return {host, path};
    }

    HRESULT on_navigation(ICoreWebView2NavigationStartingEventArgs* args, bool top_level) {
        LPWSTR raw = nullptr;
        // A navigation whose address cannot be read is cancelled.
        if (FAILED(args->get_Uri(&raw))) {
            args->put_Cancel(TRUE);
            return S_OK;
        }
        const std::string target = to_utf8(take_task_string(raw));
        // Only allow goes ahead. Every other verdict is cancelled, and open_in_browser also hands
        // the address to the system browser.
        const NavigationVerdict verdict = classify_navigation(target, origin_);
        if (verdict == NavigationVerdict::allow) {
            // A new document: answers still owed to the old one have nowhere to go.
            if (top_level) ++channel_->document;
            return S_OK;
        }
        args->put_Cancel(TRUE);
        if (verdict == NavigationVerdict::open_in_browser) open_in_browser(target);
        return S_OK;
    }

    // No second window: a web address goes to the browser, anything else nowhere.
    HRESULT on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
        // Marked handled with no new window given, so the view opens none whatever the address is.
        args->put_Handled(TRUE);
        LPWSTR raw = nullptr;
        if (FAILED(args->get_Uri(&raw))) return S_OK;
        const std::string target = to_utf8(take_task_string(raw));
        if (classify_navigation(target, origin_) == NavigationVerdict::open_in_browser) open_in_browser(target);
        return S_OK;
    }

    // If the browser cannot be opened, the error is only printed and the page carries on.
    void open_in_browser(const std::string& target) {
        try {
            browser_->open_in_browser(target);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "velto: %s\n", e.what());
        }
    }

    HRESULT on_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
        LPWSTR raw = nullptr;
        // The source is the address of the document that posted the message.
        if (FAILED(args->get_Source(&raw))) return S_OK;
        // Only our own top-level document is answered: an answer is posted to the document that is
        // shown, and a foreign one must learn nothing.
        if (!is_own_page(to_utf8(take_task_string(raw)), origin_)) return S_OK;
        if (FAILED(args->TryGetWebMessageAsString(&raw))) return S_OK;
        const std::string text = to_utf8(take_task_string(raw));
        // The text must start with a decimal id followed by ':', and from_chars must stop exactly
        // at that colon. So "12:{...}" gives 12, while "12x:{...}" and ":{...}" are ignored and
        // get no answer.
        const std::size_t colon = text.find(':');
        long long id = 0;
        if (colon == std::string::npos ||
            std::from_chars(text.data(), text.data() + colon, id).ptr != text.data() + colon)
            return S_OK;

        // The responder is tied to the document shown now. If the page navigates before the answer
        // comes, the answer is dropped.
        auto responder = std::make_shared<WebMessageResponder>(tasks_, channel_, channel_->document, id);
        InvokeCall call;
        try {
            // Everything after the first colon is the message. If it cannot be parsed, the call is
            // rejected at once with the failure's text.
            PageMessage message = parse_page_message(std::string_view(text).substr(colon + 1));
            call.name = std::move(message.name);
            call.args = std::move(message.args);
            call.raw_bytes = message.raw_bytes;
        } catch (const std::exception& e) {
            responder->reject(failure_text(e));
            return S_OK;
        }
        call.responder = responder;
        // on_call takes the responder with the call. If it is let go without an answer, its
        // destructor rejects the call.
        options_.on_call(std::move(call));
        return S_OK;
    }

    std::optional<std::string> clipboard_text() {
        // Another program may hold the clipboard for a moment.
        bool opened = false;
        // Up to 10 tries 20 ms apart, about 200 ms in all, before giving up with nullopt.
        for (int attempt = 0; attempt < 10 && !opened; ++attempt) {
            opened = OpenClipboard(window_);
            if (!opened) Sleep(20);
        }
        if (!opened) return std::nullopt;
        std::optional<std::string> text;
        // When the clipboard holds no text, or its memory cannot be locked, the result is nullopt.
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
            if (const auto* wide = static_cast<const wchar_t*>(GlobalLock(data))) {
                // The length is bounded by the block's size, so the read stops at the first NUL or
                // at the end of the block, whichever comes first.
                const std::size_t limit = GlobalSize(data) / sizeof(wchar_t);
                text = to_utf8(std::wstring_view(wide, wcsnlen(wide, limit)));
                GlobalUnlock(data);
            }
        }
        CloseClipboard();
        return text;
    }

    // The old process holds nothing any more (its guard is gone): start the same executable with the
    // same arguments and let this one end.
    void start_again() {
        int count = 0;
        // Index 0 is the executable itself and is skipped; the new process gets the rest.
        LPWSTR* wide_args = CommandLineToArgvW(GetCommandLineW(), &count);
        std::vector<std::string> arguments;
        for (int i = 1; wide_args && i < count; ++i) arguments.push_back(to_utf8(wide_args[i]));
        if (wide_args) LocalFree(wide_args);
        std::wstring executable;
        try {
            // If this process's executable path cannot be found, the restart is abandoned with a
            // message.
            executable = running_executable_path().wstring();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "velto: restart failed: %s\n", e.what());
            return;
        }
        // CreateProcessW may write into the command line it is given, which is why it gets a
        // writable std::wstring.
        std::wstring line = to_wide(windows_command_line(to_utf8(executable), arguments));
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        // The new process inherits no handles and gets this process's environment, from which
        // drop_engine_overrides has already removed the WEBVIEW2_ variables.
        if (!CreateProcessW(executable.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &process)) {
            std::fprintf(stderr, "velto: restart failed: %s\n", windows::system_error_text(GetLastError()).c_str());
            return;
        }
        // Both handles are closed at once; this process does not wait for the new one.
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }

    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam) {
        switch (message) {
            case WM_GETMINMAXINFO: {
                const WindowOptions& w = options_.window;
                // The minimum is computed at the window's current DPI, so it follows the window
                // from one monitor to another.
                const SIZE least = outer_size(w.min_width, w.min_height, style_, 0, GetDpiForWindow(window_));
                auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
                limits->ptMinTrackSize = {least.cx, least.cy};
                return 0;
            }
            case WM_DPICHANGED: {
                const auto* suggested = reinterpret_cast<const RECT*>(lparam);
                // The system's suggested rectangle keeps the window the same logical size on the
                // new monitor.
                SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                             suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
                return 0;
            }
            case WM_SIZE:
                // break, not return, so DefWindowProcW also sees WM_SIZE.
                resize_view();
                break;
            case WM_MOVE:
                // Tells the view that its parent window has moved.
                if (controller_) controller_->NotifyParentWindowPositionChanged();
                break;
            case WM_SETFOCUS:
                // Focus given to the frame is passed on into the view.
                if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
                return 0;
            case WM_DESTROY:
                // Everything tied to the window is let go here. The channel loses the view, so
                // pending answers are dropped; find_window stops finding the window; window_ is
                // cleared, so later messages go to DefWindowProcW.
                if (controller_) controller_->Close();
                channel_->view = nullptr;
                view_ = nullptr;
                controller_ = nullptr;
                main_window_.reset();
                window_ = nullptr;
                // A window closed by the user ends the loop with exit_code_. running_ keeps this
                // path and exit from posting two quit messages.
                if (running_) {
                    running_ = false;
                    PostQuitMessage(exit_code_);
                }
                return 0;
            default:
                break;
        }
        return DefWindowProcW(window_, message, wparam, lparam);
    }

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        // WM_NCCREATE is the first message that carries the creation parameter, and it is stored
        // in GWLP_USERDATA for all later messages.
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
            auto* self = static_cast<WebView2Shell*>(create->lpCreateParams);
            self->window_ = window;
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        }
        auto* self = reinterpret_cast<WebView2Shell*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        // Messages that come before WM_NCCREATE, or after WM_DESTROY has cleared window_, go
        // straight to DefWindowProcW.
        if (!self || self->window_ != window) return DefWindowProcW(window, message, wparam, lparam);
        return self->handle(message, wparam, lparam);
    }

    ShellOptions options_;
    // Built from options_ in the initialiser list, which works because options_ is declared before
    // it.
    std::string origin_;
    std::unique_ptr<BrowserOpener> browser_;
    std::shared_ptr<windows::TaskWindow> tasks_;
    // Shared with every responder, each of which holds it weakly.
    std::shared_ptr<AnswerChannel> channel_;
    std::unique_ptr<windows::WebView2Loader> loader_;
    Com<ICoreWebView2Environment> environment_;
    Com<ICoreWebView2Controller> controller_;
    Com<ICoreWebView2> view_;
    HWND window_ = nullptr;
    DWORD style_ = WS_OVERLAPPEDWINDOW;
    std::unique_ptr<Win32MainWindow> main_window_;
    // Set when the environment is ready before create_window has run; create_window then starts
    // the controller.
    bool controller_pending_ = false;
    bool running_ = false;
    int exit_code_ = 0;
    // Atomic; request_restart sets it and run reads it after the loop ends.
    std::atomic<bool> restart_{false};
};

}  // namespace

// The window and the view are made only in run; constructing the shell creates neither.
std::unique_ptr<WindowShell> make_window_shell(ShellOptions options, std::vector<std::string>) {
    return std::make_unique<WebView2Shell>(std::move(options));
}

}  // namespace velto::platform
