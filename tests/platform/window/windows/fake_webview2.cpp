// A stand-in for WebView2's loader and runtime, built as WebView2Loader.dll for the window tests: it
// has the loader's two entry points and implements, in this process, the part of the SDK's interfaces
// that the window shell uses. Once the shell opens the start page it plays one fixed visit, as a
// runtime showing the page would, and writes what the shell did into the file named by
// VELTO_FAKE_WEBVIEW2_LOG, one JSON object per line:
//   environment, controller, script, filter, navigate (with the view's settings), bounds,
//   navigation {uri, frame, cancelled}, response {uri, status, headers, body_size},
//   new_window {uri, handled, new_window}, message {id, source}, posted {text}, visit_done.
// VELTO_FAKE_WEBVIEW2_CALLS (a JSON array of call messages) adds calls from the start page after the
// visit, made once per log; VELTO_FAKE_WEBVIEW2_NO_RUNTIME=1 makes it report that no runtime is installed.
#include "platform/windows/webview2_sdk.hpp"

#include <shlwapi.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/windows/task_window.hpp"
#include "platform/windows/wide_text.hpp"

namespace velto::test::fake_webview2 {
namespace {

using platform::windows::Com;
using platform::windows::ComObject;
using platform::windows::task_string;
using platform::windows::take_task_string;
using platform::windows::to_utf8;
using platform::windows::to_wide;
using nlohmann::json;

// Reads an environment variable into a fixed buffer of 4096 characters. GetEnvironmentVariableW
// returns the copied length on success, 0 when the variable is unset, and the needed size counting
// the terminator when the buffer is too small. Only a result from 1 to 4095 is a value, so an
// unset variable and one of 4096 characters or more both give an empty string.
std::wstring variable(const wchar_t* name) {
    wchar_t buffer[4096];
    const DWORD length = GetEnvironmentVariableW(name, buffer, 4096);
    return length > 0 && length < 4096 ? std::wstring(buffer, length) : std::wstring();
}

// Appends one JSON object as a line to the file named by VELTO_FAKE_WEBVIEW2_LOG. The path is a
// function-local static, so it is read once per process and later changes to the variable have no
// effect. An empty path turns recording off, and a file that cannot be opened drops the line
// without a word.
void record(json line) {
    static const std::wstring path = variable(L"VELTO_FAKE_WEBVIEW2_LOG");
    if (path.empty()) return;
    // The file is opened and closed for every line, so each line is on disk before the next step
    // runs. Binary append mode writes the "\n" as one byte instead of letting the C runtime's text
    // mode turn it into CR LF.
    if (FILE* file = _wfopen(path.c_str(), L"ab")) {
        // dump(-1) writes compact output on a single line. The replace handler puts U+FFFD in
        // place of invalid UTF-8 instead of throwing, so a malformed string from the shell still
        // yields a line.
        const std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
}

// The SDK's string arguments may be null, and null becomes an empty string here instead of being
// passed to to_utf8.
std::string utf8(LPCWSTR text) { return text ? to_utf8(text) : std::string(); }

// Steps run from the message loop of the thread that made the engine, as the runtime calls back on
// the window's thread.
platform::windows::TaskWindow& steps() {
    // The window is made by whichever thread calls steps() first, so every posted step runs on
    // that thread's message loop. Every later post from anywhere in this file goes to this same
    // window.
    static platform::windows::TaskWindow instance(L"VeltoFakeWebView2Steps");
    return instance;
}

// The handlers added for one event, called in the order they were added.
template <typename Handler>
class Event {
public:
    // Tokens come from a counter whose first value is 1, and a value is never handed out twice,
    // even after removal. Because the map is keyed by token, iteration follows registration order.
    // A null handler or token returns E_POINTER and stores nothing.
    HRESULT add(Handler* handler, EventRegistrationToken* token) {
        if (!handler || !token) return E_POINTER;
        token->value = ++next_;
        handlers_[token->value] = Com<Handler>::share(handler);
        return S_OK;
    }
    // Removing an unknown or already removed token changes nothing and still returns S_OK.
    HRESULT remove(EventRegistrationToken token) {
        handlers_.erase(token.value);
        return S_OK;
    }
    template <typename... Args>
    void fire(Args... args) {
        // The loop runs over a copy, so a handler that adds or removes handlers during Invoke
        // cannot invalidate it. A handler removed during the firing still gets this call, and one
        // added during it waits for the next firing. Every Invoke result is ignored.
        auto copy = handlers_;
        for (auto& [token, handler] : copy) handler->Invoke(args...);
    }

private:
    // Maps token value to handler. It starts empty, so firing before any add calls nothing.
    std::map<std::int64_t, Com<Handler>> handlers_;
    std::int64_t next_ = 0;
};

// Keeps each setting as a plain BOOL that the shell writes through the put methods. View::Navigate
// reads the values back with state() and records them.
class Settings final : public ComObject<ICoreWebView2Settings3> {
public:
    // Only the newest IID is registered with ComObject. The two older IIDs are answered by the
    // QueryInterface override below.
    Settings() : ComObject({IID_ICoreWebView2Settings3}) {}

    // Each version of the settings interface extends the one before: one object answers for all.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        // A null out skips this branch and leaves the answer to ComObject::QueryInterface. The
        // AddRef here is the reference the caller must release.
        if (out && (IsEqualIID(iid, IID_ICoreWebView2Settings) || IsEqualIID(iid, IID_ICoreWebView2Settings2))) {
            *out = static_cast<ICoreWebView2Settings3*>(this);
            AddRef();
            return S_OK;
        }
        return ComObject::QueryInterface(iid, out);
    }

    // The snapshot is written under "settings" in the navigate line. The status bar is not part of
    // it. Because of the comparison with TRUE, only the value 1 is recorded as on.
    json state() const {
        return {{"dev_tools", dev_tools == TRUE}, {"context_menus", context_menus == TRUE},
                {"accelerator_keys", accelerator_keys == TRUE}, {"zoom_control", zoom_control == TRUE},
                {"host_objects", host_objects == TRUE}, {"web_messages", web_messages == TRUE}, {"scripts", scripts == TRUE}};
    }

    // A runtime's defaults: everything on.
    BOOL dev_tools = TRUE, context_menus = TRUE, accelerator_keys = TRUE, zoom_control = TRUE, host_objects = TRUE,
         web_messages = TRUE, scripts = TRUE;

    // Each getter and setter goes straight to its field. put stores any BOOL as given, so a
    // nonzero value other than 1 reads back unchanged but is recorded as off.
    HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* value) override { return get(scripts, value); }
    HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) override { return put(scripts, value); }
    HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* value) override { return get(web_messages, value); }
    HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) override { return put(web_messages, value); }
    HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* value) override { return get(dev_tools, value); }
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) override { return put(dev_tools, value); }
    HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* value) override { return get(context_menus, value); }
    HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) override { return put(context_menus, value); }
    HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* value) override { return get(host_objects, value); }
    HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL value) override { return put(host_objects, value); }
    HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* value) override { return get(zoom_control, value); }
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) override { return put(zoom_control, value); }
    HRESULT STDMETHODCALLTYPE get_AreBrowserAcceleratorKeysEnabled(BOOL* value) override { return get(accelerator_keys, value); }
    HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL value) override { return put(accelerator_keys, value); }
    // The status bar is held and can be read back, but state() never reports it.
    HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* value) override { return get(status_bar_, value); }
    HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) override { return put(status_bar_, value); }
    // Not used by the shell.
    HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR) override { return E_NOTIMPL; }
private:
    // A null out returns E_POINTER and writes nothing. The shared put below cannot fail.
    static HRESULT get(BOOL held, BOOL* out) {
        if (!out) return E_POINTER;
        *out = held;
        return S_OK;
    }
    static HRESULT put(BOOL& slot, BOOL value) {
        slot = value;
        return S_OK;
    }
    BOOL status_bar_ = TRUE;
};

// A request that carries only its URI; get_Method always answers GET. View::request makes one
// through ResourceRequestedArgs for each URI that a filter covers.
class Request final : public ComObject<ICoreWebView2WebResourceRequest> {
public:
    explicit Request(std::wstring uri) : ComObject({IID_ICoreWebView2WebResourceRequest}), uri_(std::move(uri)) {}
    // Every string getter in this file hands its text out through task_string.
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return task_string(uri_, uri); }
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override { return task_string(L"GET", method); }
    // Not used by the shell.
    HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Content(IStream **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Content(IStream *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders **) override { return E_NOTIMPL; }
private:
    std::wstring uri_;
};

// Built by Environment::CreateWebResourceResponse from what the shell passes in. Its fields are
// read back only by describe, which writes the shell's answer into the log.
class Response final : public ComObject<ICoreWebView2WebResourceResponse> {
public:
    Response(Com<IStream> content, int status, std::wstring reason, std::wstring headers)
        : ComObject({IID_ICoreWebView2WebResourceResponse}), content_(std::move(content)), status_(status),
          reason_(std::move(reason)), headers_(std::move(headers)) {}

    // Headers are split at CR LF into "Name: value" lines. A line without ": " is skipped, and a
    // repeated name keeps its last value. For example, L"A: 1\r\nB: 2" gives {"A":"1","B":"2"}.
    // The first pass reads "A: 1" and moves at to 6. The second find returns npos, so end becomes
    // the size and the final line needs no trailing CR LF.
    json describe(const std::wstring& uri) const {
        json headers = json::object();
        std::size_t at = 0;
        while (at < headers_.size()) {
            std::size_t end = headers_.find(L"\r\n", at);
            if (end == std::wstring::npos) end = headers_.size();
            const std::wstring line = headers_.substr(at, end - at);
            if (std::size_t colon = line.find(L": "); colon != std::wstring::npos)
                headers[to_utf8(line.substr(0, colon))] = to_utf8(line.substr(colon + 2));
            // Adding 2 steps over the CR LF. After the last line, at passes the size and the loop
            // ends.
            at = end + 2;
        }
        // The body size comes from IStream::Stat. Null content or a failed Stat gives 0.
        // STATFLAG_NONAME asks Stat not to allocate a name.
        std::size_t size = 0;
        if (content_) {
            STATSTG stat{};
            if (SUCCEEDED(content_->Stat(&stat, STATFLAG_NONAME))) size = static_cast<std::size_t>(stat.cbSize.QuadPart);
        }
        return {{"event", "response"}, {"uri", to_utf8(uri)}, {"status", status_}, {"reason", to_utf8(reason_)},
                {"headers", headers}, {"body_size", size}};
    }

    HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
        if (!status) return E_POINTER;
        *status = status_;
        return S_OK;
    }
    // Not used by the shell.
    HRESULT STDMETHODCALLTYPE get_Content(IStream **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Content(IStream *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_StatusCode(int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR) override { return E_NOTIMPL; }
private:
    Com<IStream> content_;
    int status_;
    std::wstring reason_, headers_;
};

// View::request makes one of these for each covered URI. The shell reads the request from it and
// may set a response, and View reads that response back through response() once the handlers have
// run.
class ResourceRequestedArgs final : public ComObject<ICoreWebView2WebResourceRequestedEventArgs> {
public:
    explicit ResourceRequestedArgs(std::wstring uri)
        : ComObject({IID_ICoreWebView2WebResourceRequestedEventArgs}), request_(Com<ICoreWebView2WebResourceRequest>::adopt(new Request(uri))) {}

    // Hands out the same inner Request each time, with a reference added that the caller owns.
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
        *request = request_.get();
        request_->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
        // A later put replaces an earlier one, so only the last response set is described.
        response_ = Com<ICoreWebView2WebResourceResponse>::share(response);
        return S_OK;
    }
    // Always reports the document context, whatever the URI names.
    HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
        *context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
        return S_OK;
    }
    // Not used by the shell.
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral **) override { return E_NOTIMPL; }
    // Returns a raw pointer without adding a reference, so it stays valid only as long as these
    // args live.
    ICoreWebView2WebResourceResponse* response() const { return response_.get(); }

private:
    Com<ICoreWebView2WebResourceRequest> request_;
    Com<ICoreWebView2WebResourceResponse> response_;
};

// Made for one navigation. cancel is public so that navigate_to can read the handlers' decision
// after firing. The navigation is never reported as user-initiated or redirected.
class NavigationArgs final : public ComObject<ICoreWebView2NavigationStartingEventArgs> {
public:
    NavigationArgs(std::wstring uri, UINT64 id) : ComObject({IID_ICoreWebView2NavigationStartingEventArgs}), uri_(std::move(uri)), id_(id) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return task_string(uri_, uri); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return flag(FALSE, value); }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override { return flag(FALSE, value); }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override { return flag(cancel, value); }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        cancel = value;
        return S_OK;
    }
    // The id comes from View's counter, which navigations and frame navigations share.
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
        *id = id_;
        return S_OK;
    }
    // Not used by the shell.
    HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders **) override { return E_NOTIMPL; }
    // Starts FALSE, so the navigation goes ahead unless a handler sets it.
    BOOL cancel = FALSE;

private:
    static HRESULT flag(BOOL held, BOOL* out) {
        if (!out) return E_POINTER;
        *out = held;
        return S_OK;
    }
    std::wstring uri_;
    UINT64 id_;
};

// Records what the handlers decided. put_NewWindow notes only whether the view given is non-null
// and keeps no reference to it.
class NewWindowArgs final : public ComObject<ICoreWebView2NewWindowRequestedEventArgs> {
public:
    explicit NewWindowArgs(std::wstring uri) : ComObject({IID_ICoreWebView2NewWindowRequestedEventArgs}), uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return task_string(uri_, uri); }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* view) override {
        new_window = view != nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
        *value = handled;
        return S_OK;
    }
    // Every new-window request here is reported as user-initiated.
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
        *value = TRUE;
        return S_OK;
    }
    // Not used by the shell.
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2 **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures **) override { return E_NOTIMPL; }
    BOOL handled = FALSE;
    bool new_window = false;

private:
    std::wstring uri_;
};

// The text is "id:call" as built by View::message. source is the origin the message claims to come
// from.
class MessageArgs final : public ComObject<ICoreWebView2WebMessageReceivedEventArgs> {
public:
    MessageArgs(std::wstring source, std::wstring text)
        : ComObject({IID_ICoreWebView2WebMessageReceivedEventArgs}), source_(std::move(source)), text_(std::move(text)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override { return task_string(source_, value); }
    // The message is a string, so its JSON form is that string as a JSON literal. For example,
    // 1:{"a":1} becomes "1:{\"a\":1}", quotes included.
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override {
        return task_string(to_wide(json(to_utf8(text_)).dump()), value);
    }
    // Returns the raw text without JSON quoting.
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override { return task_string(text_, value); }

private:
    std::wstring source_, text_;
};

// One View belongs to each Controller. It holds the handlers the shell registers, the scripts, the
// filters and the current source. visit plays a fixed sequence of events through those handlers on
// the steps loop.
class View final : public ComObject<ICoreWebView2> {
public:
    // The Settings object's first reference is adopted here, and that object is the one every call
    // to get_Settings returns.
    View() : ComObject({IID_ICoreWebView2}), settings_(Com<ICoreWebView2Settings>::adopt(new Settings())) {}

    // Each call returns the same Settings object with an added reference, so whatever the shell
    // sets there is what state() records at Navigate.
    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
        *settings = settings_.get();
        settings_->AddRef();
        return S_OK;
    }
    // The source starts as about:blank and changes only when a top-level navigation is not
    // cancelled.
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return task_string(source_, uri); }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                     EventRegistrationToken* token) override {
        return navigation_.add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override { return navigation_.remove(token); }
    HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                          EventRegistrationToken* token) override {
        return frame_navigation_.add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) override {
        return frame_navigation_.remove(token);
    }
    // Each script is logged and stored. Its id is its 1-based position as text, so the first
    // script gets "1" and the second "2". The completion handler is invoked later from the steps
    // loop, never inside this call. A null completion handler skips the completion entirely.
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
        record({{"event", "script"}, {"text", utf8(script)}});
        scripts_.push_back(script ? script : L"");
        Com<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> handler =
            Com<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(done);
        const std::wstring id = std::to_wstring(scripts_.size());
        if (handler) steps().post([handler, id] { handler->Invoke(S_OK, id.c_str()); });
        return S_OK;
    }
    // Posted messages are only written to the log, with the current source as "to". Nothing is
    // delivered anywhere.
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
        record({{"event", "posted"}, {"to", to_utf8(source_)}, {"text", utf8(text)}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR text) override {
        record({{"event", "posted_json"}, {"to", to_utf8(source_)}, {"text", utf8(text)}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
        return message_.add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override { return message_.remove(token); }
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override {
        return new_window_.add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override { return new_window_.remove(token); }
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                       EventRegistrationToken* token) override {
        return resource_.add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override { return resource_.remove(token); }
    // Filters are kept for request() to match against. "all_kinds" records whether the context was
    // ALL. A null URI is stored as an empty string, which matches only an empty URI.
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(const LPCWSTR uri,
                                                            const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
        record({{"event", "filter"}, {"uri", utf8(uri)}, {"all_kinds", context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL}});
        filters_.push_back(uri ? uri : L"");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* handler,
                                                       EventRegistrationToken* token) override {
        return close_.add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) override { return close_.remove(token); }
    // Not used by the shell.
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler *, EventRegistrationToken *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler *, EventRegistrationToken *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler *, EventRegistrationToken *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler *, EventRegistrationToken *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(ICoreWebView2NavigationCompletedEventHandler *, EventRegistrationToken *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler *, EventRegistrationToken *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler *, EventRegistrationToken *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler *, EventRegistrationToken *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR, ICoreWebView2ExecuteScriptCompletedHandler *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream *, ICoreWebView2CapturePreviewCompletedHandler *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reload() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32 *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GoBack() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GoForward() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stop() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler *, EventRegistrationToken *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(ICoreWebView2ContainsFullScreenElementChangedEventHandler *, EventRegistrationToken *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(const LPCWSTR, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override { return E_NOTIMPL; }
    // The visit: what a runtime showing the start page would ask of the shell, step by step.
    void visit(std::wstring start);

private:
    // Asks the navigation handlers about `uri`; a top-level navigation that goes ahead becomes the
    // shown document.
    bool navigate_to(const std::wstring& uri, bool frame) {
        auto args = Com<NavigationArgs>::adopt(new NavigationArgs(uri, ++navigation_id_));
        (frame ? frame_navigation_ : navigation_).fire(static_cast<ICoreWebView2*>(this), static_cast<ICoreWebView2NavigationStartingEventArgs*>(args.get()));
        record({{"event", "navigation"}, {"uri", to_utf8(uri)}, {"frame", frame}, {"cancelled", args->cancel == TRUE}});
        if (!args->cancel && !frame) source_ = uri;
        return !args->cancel;
    }

    // Asks for `uri` as the page would load it when a filter covers it; records the answer.
    void request(const std::wstring& uri) {
        bool covered = false;
        for (const std::wstring& filter : filters_)
            covered = covered || (filter.ends_with(L"*") ? uri.starts_with(filter.substr(0, filter.size() - 1)) : uri == filter);
        // An uncovered URI never reaches the handlers. Its line has a null status and filtered
        // false.
        if (!covered) {
            record({{"event", "response"}, {"uri", to_utf8(uri)}, {"status", nullptr}, {"filtered", false}});
            return;
        }
        auto args = Com<ResourceRequestedArgs>::adopt(new ResourceRequestedArgs(uri));
        resource_.fire(static_cast<ICoreWebView2*>(this), static_cast<ICoreWebView2WebResourceRequestedEventArgs*>(args.get()));
        // A response set by a handler must be one made by Environment::CreateWebResourceResponse,
        // because it is cast to Response here. A covered URI that gets no answer is logged with a
        // null status and filtered true.
        if (auto* response = static_cast<Response*>(args->response())) record(response->describe(uri));
        else record({{"event", "response"}, {"uri", to_utf8(uri)}, {"status", nullptr}, {"filtered", true}});
    }

    // The message is logged before the handlers run, so its line comes before anything they post.
    // The body is the id, a colon and the call; for example, id 7 gives "7:{...}". The source is
    // passed as given, so handlers also see foreign origins.
    void message(const std::wstring& source, long long id, const std::string& call) {
        record({{"event", "message"}, {"id", id}, {"source", to_utf8(source)}});
        auto args = Com<ICoreWebView2WebMessageReceivedEventArgs>::adopt(
            new MessageArgs(source, std::to_wstring(id) + L":" + to_wide(call)));
        message_.fire(static_cast<ICoreWebView2*>(this), args.get());
    }

    // The line is written after the handlers run, so "handled" and "new_window" show what they
    // set.
    void new_window(const std::wstring& uri) {
        auto args = Com<NewWindowArgs>::adopt(new NewWindowArgs(uri));
        new_window_.fire(static_cast<ICoreWebView2*>(this), static_cast<ICoreWebView2NewWindowRequestedEventArgs*>(args.get()));
        record({{"event", "new_window"}, {"uri", to_utf8(uri)}, {"handled", args->handled == TRUE}, {"new_window", args->new_window}});
    }

    Com<ICoreWebView2Settings> settings_;
    std::wstring source_ = L"about:blank";
    // scripts_ only numbers the scripts. filters_ is read by request().
    std::vector<std::wstring> scripts_, filters_;
    // Shared by navigation_ and frame_navigation_, so ids are unique across both.
    UINT64 navigation_id_ = 0;
    Event<ICoreWebView2NavigationStartingEventHandler> navigation_, frame_navigation_;
    Event<ICoreWebView2WebMessageReceivedEventHandler> message_;
    Event<ICoreWebView2NewWindowRequestedEventHandler> new_window_;
    Event<ICoreWebView2WebResourceRequestedEventHandler> resource_;
    Event<ICoreWebView2WindowCloseRequestedEventHandler> close_;
};

// The settings are recorded as they stand at this call, so a change made after Navigate does not
// appear in the line.
HRESULT STDMETHODCALLTYPE View::Navigate(LPCWSTR uri) {
    json settings = static_cast<Settings*>(settings_.get())->state();
    record({{"event", "navigate"}, {"uri", utf8(uri)}, {"settings", settings}});
    // The reference captured here keeps the View alive for the posted visit even if the shell lets
    // go of it. Deferring the visit lets Navigate return before any event fires, as an
    // asynchronous runtime would.
    Com<View> self = Com<View>::share(this);
    // A null URI becomes an empty start address.
    const std::wstring start = uri ? uri : L"";
    steps().post([self, start] { self->visit(start); });
    return S_OK;
}

// If a handler cancels the start navigation, the visit stops here and nothing else is recorded.
void View::visit(std::wstring start) {
    if (!navigate_to(start, false)) return;
    const std::wstring origin = start.substr(0, start.find(L'/', start.find(L"://") + 3));
    Com<View> self = Com<View>::share(this);
    // Each step becomes its own post and runs on a later turn of the loop than the code that
    // posted it. The captured reference keeps the View alive until every step has run.
    auto then = [self](std::function<void(View&)> step) { steps().post([self, step] { step(*self.get()); }); };
    // The order of the steps is: the start document, then a missing file at the same origin, then
    // a document of another velto host, then top-level navigations to a file URI and a data URI,
    // then two frame navigations, then two new-window requests, one same-origin and one not.
    then([start](View& v) { v.request(start); });
    then([origin](View& v) { v.request(origin + L"/assets/no-such-file.js.map"); });
    then([](View& v) { v.request(L"velto://elsewhere/index.html"); });
    then([](View& v) { v.navigate_to(L"file:///C:/windows/win.ini", false); });
    then([](View& v) { v.navigate_to(L"data:text/html,elsewhere", false); });
    then([](View& v) { v.navigate_to(L"about:blank", true); });
    then([origin](View& v) { v.navigate_to(origin + L"/index.html#again", true); });
    then([origin](View& v) { v.new_window(origin + L"/index.html"); });
    then([](View& v) { v.new_window(L"velto://elsewhere/"); });
    // Foreign documents first: an answer to them would be posted before the answers to our own.
    then([](View& v) { v.message(L"https://example.com/", 7, R"({"cmd":"no_such_command","args":{}})"); });
    then([](View& v) { v.message(L"https://example.com/embedded/frame.html", 8, R"({"cmd":"no_such_command","args":{}})"); });
    then([](View& v) { v.message(L"velto://elsewhere/index.html", 9, R"({"cmd":"no_such_command","args":{}})"); });
    // These three come from the start page itself, with ids 1 to 3: an unknown command, a
    // clipboard read and a title change.
    then([start](View& v) { v.message(start, 1, R"({"cmd":"no_such_command","args":{}})"); });
    then([start](View& v) { v.message(start, 2, R"({"cmd":"clipboard.read_text","args":{}})"); });
    then([start](View& v) { v.message(start, 3, R"({"cmd":"window.set_title","args":{"title":"x"}})"); });
    // Posted after all the fixed steps, so it marks the end of the fixed visit. The test's own
    // calls are posted after it.
    then([](View&) { record({{"event", "visit_done"}}); });
    // A test's own calls, made once per log (a restarted program sees the same environment).
    const std::wstring log = variable(L"VELTO_FAKE_WEBVIEW2_LOG");
    // Parsing without exceptions turns invalid or empty text into a discarded value. That value is
    // not an array, so no calls are made.
    json calls = json::parse(to_utf8(variable(L"VELTO_FAKE_WEBVIEW2_CALLS")), nullptr, false);
    if (log.empty() || !calls.is_array()) return;
    // The marker sits next to the log file. If it already exists, the calls were made for this log
    // and are skipped. CREATE_NEW makes the marker, and its handle is closed at once.
    const std::wstring marker = log + L".calls-made";
    if (GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES) return;
    CloseHandle(CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    // Ids count from 100. Only string entries take an id; any other entry is skipped. For example,
    // ["a",5,"b"] gives "a" id 100 and "b" id 101.
    long long id = 100;
    for (const json& call : calls) {
        if (!call.is_string()) continue;
        then([start, id, text = call.get<std::string>()](View& v) { v.message(start, id, text); });
        ++id;
    }
}

// One Controller is made by each CreateCoreWebView2Controller and owns one View. Visibility starts
// TRUE. MoveFocus and NotifyParentWindowPositionChanged succeed without doing anything.
class Controller final : public ComObject<ICoreWebView2Controller> {
public:
    explicit Controller(HWND parent) : ComObject({IID_ICoreWebView2Controller}), parent_(parent), view_(Com<ICoreWebView2>::adopt(new View())) {}

    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
        *visible = visible_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
        visible_ = visible;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
        *bounds = bounds_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
        bounds_ = bounds;
        // The size is logged, not the position. For example, {0,0,1080,700} logs width 1080 and
        // height 700.
        record({{"event", "bounds"}, {"width", bounds.right - bounds.left}, {"height", bounds.bottom - bounds.top}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override {
        *parent = parent_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
    // Only logs "closed". The View and its handlers stay as they are.
    HRESULT STDMETHODCALLTYPE Close() override {
        record({{"event", "closed"}});
        return S_OK;
    }
    // Every call returns the same View with an added reference.
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
        *view = view_.get();
        view_->AddRef();
        return S_OK;
    }
    // Not used by the shell.
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler *, EventRegistrationToken *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler *, EventRegistrationToken *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler *, EventRegistrationToken *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler *, EventRegistrationToken *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler *, EventRegistrationToken *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) override { return E_NOTIMPL; }
private:
    HWND parent_;
    Com<ICoreWebView2> view_;
    BOOL visible_ = TRUE;
    RECT bounds_{};
};

class Environment final : public ComObject<ICoreWebView2Environment> {
public:
    Environment() : ComObject({IID_ICoreWebView2Environment}) {}

    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND parent,
                                                           ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
        if (!done) return E_POINTER;
        // Records whether the parent is a live window at the time of this call.
        record({{"event", "controller"}, {"parent_is_window", IsWindow(parent) == TRUE}});
        auto handler = Com<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(done);
        // Completion runs later on the steps loop with a new Controller. The adopted reference
        // goes away when the step ends, so the handler keeps the controller only by taking its own
        // reference during Invoke.
        steps().post([handler, parent] {
            auto controller = Com<ICoreWebView2Controller>::adopt(new Controller(parent));
            handler->Invoke(S_OK, controller.get());
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** response) override {
        // The new Response's first reference goes to the caller. A null reason or null headers
        // become empty strings.
        if (!response) return E_POINTER;
        *response = new Response(Com<IStream>::share(content), status, reason ? reason : L"", headers ? headers : L"");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override { return task_string(L"0.0.0.0-stand-in", version); }
    // Not used by the shell.
    HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler *, EventRegistrationToken *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override { return E_NOTIMPL; }};

// Records whether options were given, their target version and, if the object answers
// ICoreWebView2EnvironmentOptions4, each custom scheme registration. Each registration is adopted
// here, each returned string is taken, and both arrays are released with CoTaskMemFree. A failed
// query or a failed call leaves the scheme list empty.
json describe_options(ICoreWebView2EnvironmentOptions* options) {
    json out = {{"given", options != nullptr}};
    if (!options) return out;
    LPWSTR version = nullptr;
    if (SUCCEEDED(options->get_TargetCompatibleBrowserVersion(&version))) out["target_version"] = to_utf8(take_task_string(version));
    Com<ICoreWebView2EnvironmentOptions4> schemes =
        Com<ICoreWebView2EnvironmentOptions>::share(options).query<ICoreWebView2EnvironmentOptions4>(IID_ICoreWebView2EnvironmentOptions4);
    json list = json::array();
    UINT32 count = 0;
    ICoreWebView2CustomSchemeRegistration** registrations = nullptr;
    if (schemes && SUCCEEDED(schemes->GetCustomSchemeRegistrations(&count, &registrations))) {
        for (UINT32 i = 0; i < count; ++i) {
            auto registration = Com<ICoreWebView2CustomSchemeRegistration>::adopt(registrations[i]);
            LPWSTR name = nullptr;
            BOOL secure = FALSE, authority = FALSE;
            registration->get_SchemeName(&name);
            registration->get_TreatAsSecure(&secure);
            registration->get_HasAuthorityComponent(&authority);
            UINT32 origin_count = 0;
            LPWSTR* origins = nullptr;
            json allowed = json::array();
            if (SUCCEEDED(registration->GetAllowedOrigins(&origin_count, &origins))) {
                for (UINT32 j = 0; j < origin_count; ++j) allowed.push_back(to_utf8(take_task_string(origins[j])));
                CoTaskMemFree(origins);
            }
            list.push_back({{"name", to_utf8(take_task_string(name))}, {"secure", secure == TRUE},
                            {"authority", authority == TRUE}, {"allowed_origins", allowed}});
        }
        CoTaskMemFree(registrations);
    }
    out["schemes"] = list;
    return out;
}

// Only the exact value "1" counts; any other value, or none, means a runtime is present.
bool no_runtime() { return variable(L"VELTO_FAKE_WEBVIEW2_NO_RUNTIME") == L"1"; }

}  // namespace
}  // namespace velto::test::fake_webview2

using namespace velto::test::fake_webview2;

// A null out returns E_POINTER. Otherwise the out value is set to null first, so a caller that
// gets the no-runtime error also finds no string.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
    if (!version) return E_POINTER;
    *version = nullptr;
    // What the loader says when it finds no runtime.
    if (no_runtime()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    return task_string(L"0.0.0.0-stand-in", version);
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    // A null handler returns E_POINTER before the no-runtime check. With no runtime, nothing is
    // logged and no completion is posted.
    if (!done) return E_POINTER;
    if (no_runtime()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    json overrides = json::array();
    // Collects every environment entry whose name starts with WEBVIEW2_, in any letter case, as
    // its full NAME=value text.
    if (wchar_t* strings = GetEnvironmentStringsW()) {
        // The environment block is a run of null-terminated entries ending in an empty one, so the
        // loop stops at the first empty entry.
        for (const wchar_t* entry = strings; *entry; entry += wcslen(entry) + 1)
            if (_wcsnicmp(entry, L"WEBVIEW2_", 9) == 0) overrides.push_back(to_utf8(entry));
        FreeEnvironmentStringsW(strings);
    }
    record({{"event", "environment"}, {"pid", GetCurrentProcessId()}, {"engine_variables", overrides}, {"command_line", utf8(GetCommandLineW())},
            {"browser_folder", utf8(browser_folder)}, {"user_data_folder", utf8(user_data_folder)},
            {"options", describe_options(options)}});
    auto handler = Com<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(done);
    // Completion is deferred to the steps loop, so the shell's call returns before the handler
    // gets the Environment. The handler must take its own reference to keep it.
    steps().post([handler] {
        auto environment = Com<ICoreWebView2Environment>::adopt(new Environment());
        handler->Invoke(S_OK, environment.get());
    });
    return S_OK;
}
