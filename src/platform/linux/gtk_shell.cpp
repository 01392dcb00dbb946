// The Linux window shell: one GTK 3 window holding a WebKitGTK view that shows the embedded page from
// a custom scheme, with the page's calls arriving through one script-message handler with reply.
#include <gtk/gtk.h>
#include <spawn.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <set>
#include <utility>

#include "base/error.hpp"
#include "platform/browser_opener.hpp"
#include "platform/linux/page_bridge_scripts.hpp"
#include "platform/page_rules.hpp"
#include "platform/window_shell.hpp"

// Passed to posix_spawn so that a restarted process inherits this process's environment.
extern char** environ;

namespace velto::platform {
namespace {

// Reject text for page calls that arrive while the view shows anything but the application's own
// origin.
constexpr std::string_view kForeignCaller = "Calls are accepted only from the application's own page";

// Deleter that lets unique_ptr hold a GObject reference; a null pointer is skipped.
template <typename T>
struct Unref {
    void operator()(T* object) const {
        if (object) g_object_unref(object);
    }
};

// Runs `task` on the main loop, or at once when the caller is already there.
void on_main(std::function<void()> task) {
    // The task goes to the heap because the GLib callback only gets a gpointer. The destroy
    // notifier deletes it once, after the callback has run and returned G_SOURCE_REMOVE. A null
    // context means the default main context.
    auto* heap = new std::function<void()>(std::move(task));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Answers one page call once. The reply objects belong to the main thread: answers from workers are
// carried there before they touch them.
class ReplyResponder final : public Responder {
public:
    // Takes its own references on the reply and the context. Exactly one main-thread task, from
    // send or release, gives them back.
    ReplyResponder(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

    ~ReplyResponder() override {
        // Dropped unanswered: the page still gets one answer rather than waiting for ever.
        if (!answered_.exchange(true)) send(reply_, context_, reject_envelope("The call was dropped without an answer"));
        else release(reply_, context_);
    }

    // Both resolve and reject go through answer, so only the first of them reaches the page.
    void resolve(std::string compact_json) override { answer(resolve_envelope(compact_json)); }
    void reject(std::string text) override { answer(reject_envelope(text)); }

private:
    void answer(std::string envelope) {
        // exchange checks and sets in one atomic step, so two threads answering at once cannot
        // both send.
        if (answered_.exchange(true)) return;
        // Nulling the members hands the references to send. After this, the destructor's release
        // sees null and does nothing.
        WebKitScriptMessageReply* reply = std::exchange(reply_, nullptr);
        JSCContext* context = std::exchange(context_, nullptr);
        send(reply, context, std::move(envelope));
    }

    // On the main thread, wraps the envelope in a JavaScript string and returns it as the reply
    // value. It then drops that value along with the reply and context references taken in the
    // constructor.
    static void send(WebKitScriptMessageReply* reply, JSCContext* context, std::string envelope) {
        if (!reply) return;
        on_main([reply, context, envelope = std::move(envelope)] {
            JSCValue* value = jsc_value_new_string(context, envelope.c_str());
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

    static void release(WebKitScriptMessageReply* reply, JSCContext* context) {
        if (!reply) return;
        on_main([reply, context] {
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    // Set by the first answer, or by the destructor when none came.
    std::atomic<bool> answered_{false};
};

// Borrows the GtkWindow without owning it: GtkShell creates and destroys the widget and resets
// this wrapper in on_window_destroy.
class GtkMainWindow final : public Window {
public:
    explicit GtkMainWindow(GtkWindow* window) : window_(window) {}

    void show() override { gtk_widget_show(GTK_WIDGET(window_)); }

    void focus() override {
        // Presenting would also de-iconify: a minimised window is left as it is.
        if (iconified()) return;
        gtk_window_present(window_);
    }

    void set_title(const std::string& title) override { gtk_window_set_title(window_, title.c_str()); }

    // Starts a window move from the pointer's current screen position with the primary button.
    // With no pointer device it does nothing.
    void start_dragging() override {
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
        if (!pointer) return;
        gint x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(window_, GDK_BUTTON_PRIMARY, x, y, gtk_get_current_event_time());
    }

private:
    // False when the widget has no GdkWindow yet, that is, before it is realised.
    bool iconified() const {
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
        return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
    }

    GtkWindow* window_;
};

class GtkShell final : public WindowShell {
public:
    // Members are built in declaration order, so options_ is already moved in when origin_ reads
    // options_.page.
    GtkShell(ShellOptions options, std::vector<std::string> argv)
        : options_(std::move(options)), argv_(std::move(argv)), origin_(own_origin(options_.page)),
          browser_(make_system_browser_opener()) {
        // WebKit opens its inspector server on any loopback port these name, where every local user
        // can reach it; only a window that a WebDriver may drive (a test build's) keeps them. Dropped
        // before GTK and WebKit start their own threads.
        if (!options_.automation)
            for (const char* name : {"WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER"}) g_unsetenv(name);
        // Throws when GTK cannot connect to a display; nothing else is set up in that case.
        if (!gtk_init_check(nullptr, nullptr)) throw Error("cannot open the display");
        std::error_code ec;
        // The restart path prefers the resolved /proc/self/exe link and falls back to argv[0] only
        // when that link cannot be read.
        executable_ = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec && !argv_.empty()) executable_ = argv_[0];
    }

    // window_ is null here when the window was already destroyed, because on_window_destroy clears
    // it.
    ~GtkShell() override {
        if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
    }

    // Application
    void request_restart() override {
        // restart_ is set before the loop is asked to end, so run sees it after gtk_main returns
        // and starts the process again.
        restart_ = true;
        exit(kRestartExitCode);
    }
    void post_to_main(std::function<void()> task) override { on_main(std::move(task)); }
    std::filesystem::path data_dir() const override { return options_.data_dir; }

    // WindowShell
    Window* find_window(std::string_view label) override {
        // There is one window: a label other than the configured one, or a destroyed window, gives
        // null.
        return main_window_ && label == options_.window.label ? main_window_.get() : nullptr;
    }

    // GTK clipboard calls are made on the main thread. The callback is put on the heap for the C
    // callback and deleted right after its single call; a null text arrives as an empty optional.
    void read_clipboard_text(std::function<void(std::optional<std::string>)> done) override {
        on_main([done = std::move(done)]() mutable {
            auto* heap = new std::function<void(std::optional<std::string>)>(std::move(done));
            gtk_clipboard_request_text(
                gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
                [](GtkClipboard*, const gchar* text, gpointer data) {
                    auto* callback = static_cast<std::function<void(std::optional<std::string>)>*>(data);
                    (*callback)(text ? std::optional<std::string>(text) : std::nullopt);
                    delete callback;
                },
                heap);
        });
    }

    void exit(int code) override {
        // The exit code is stored even before the loop runs. The loop is quit only while running_,
        // so a second exit or a destroyed window does not quit twice.
        on_main([this, code] {
            exit_code_ = code;
            if (running_) {
                running_ = false;
                gtk_main_quit();
            }
        });
    }

    // Order matters here. The window and view exist before on_started runs, and the page loads
    // only after the window is shown. gtk_main blocks until exit or window destruction, then
    // on_loop_end runs before any restart.
    int run(const std::function<void()>& on_started, const std::function<void()>& on_loop_end) override {
        create_window();
        on_started();
        gtk_widget_show_all(GTK_WIDGET(window_));
        // The start page is the own origin followed by the configured start path.
        std::string start = origin_ + options_.page.start_path;
        webkit_web_view_load_uri(view_, start.c_str());
        running_ = true;
        gtk_main();
        on_loop_end();
        if (!restart_) return exit_code_;
        start_again();
        return 0;
    }

private:
    void create_window() {
        // Website data goes under data_dir/webview and the cache under cache_dir. The context
        // keeps the data manager, so the local reference is dropped.
        WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
            "base-data-directory", (options_.data_dir / "webview").c_str(), "base-cache-directory",
            options_.cache_dir.c_str(), nullptr);
        context_.reset(webkit_web_context_new_with_website_data_manager(data));
        g_object_unref(data);
        WebKitWebContext* context = context_.get();

        // Every request on the page scheme is served by on_scheme_request with this shell as user
        // data, so the shell must outlive the context.
        webkit_web_context_register_uri_scheme(context, options_.page.scheme.c_str(), &GtkShell::on_scheme_request,
                                               this, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
        // Treating the scheme as secure and CORS-enabled lets the page use it like a secure web
        // origin.
        webkit_security_manager_register_uri_scheme_as_secure(security, options_.page.scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, options_.page.scheme.c_str());

        // WebDriver control is switched on only for automation builds, together with the handler
        // that names the application for the session.
        if (options_.automation) {
            webkit_web_context_set_automation_allowed(context, TRUE);
            g_signal_connect(context, "automation-started", G_CALLBACK(&GtkShell::on_automation_started), this);
        }

        WebKitUserContentManager* content = webkit_user_content_manager_new();
        // The navigator platform script runs in every frame's main world at document start.
        std::string platform_script = navigator_platform_script(options_.page.navigator_platform);
        WebKitUserScript* script =
            webkit_user_script_new(platform_script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
        // The start-up trace script runs only in the top frame and in the bridge world. Its marks
        // reach on_trace through the velto-trace handler.
        if (options_.trace_startup) {
            const std::string world(kBridgeWorld);
            WebKitUserScript* trace = webkit_user_script_new_for_world(
                std::string(kStartupTraceScript).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), nullptr, nullptr);
            webkit_user_content_manager_add_script(content, trace);
            webkit_user_script_unref(trace);
            g_signal_connect(content, "script-message-received::velto-trace", G_CALLBACK(&GtkShell::on_trace), this);
            webkit_user_content_manager_register_script_message_handler_in_world(content, "velto-trace", world.c_str());
        }
        // The bridge is added before the view exists, because the view takes its content manager
        // at construction.
        add_bridge(content);

        // The view is built with the shared context and content manager; the view keeps its own
        // reference, so the local one is released.
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                             content, "is-controlled-by-automation", options_.automation ? TRUE : FALSE,
                                             nullptr));
        g_object_unref(content);
        if (options_.console_to_stdout)
            webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view_), TRUE);
        g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), this);
        g_signal_connect(view_, "create", G_CALLBACK(&GtkShell::on_create), this);
        g_signal_connect(view_, "close", G_CALLBACK(&GtkShell::on_view_close), this);

        const WindowOptions& w = options_.window;
        window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        gtk_window_set_title(window_, w.title.c_str());
        gtk_window_set_default_size(window_, w.width, w.height);
        // The minimum size is applied twice: as a size request and as a geometry hint, so the
        // window manager also enforces it.
        gtk_widget_set_size_request(GTK_WIDGET(window_), w.min_width, w.min_height);
        GdkGeometry geometry{};
        geometry.min_width = w.min_width;
        geometry.min_height = w.min_height;
        gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
        gtk_window_set_resizable(window_, w.resizable);
        gtk_window_set_decorated(window_, w.decorations);
        if (w.centered) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
        // The icon is used only when its bytes match size * size * 4 RGBA. For example, a 32-pixel
        // icon needs 4096 bytes, with a row stride of 128.
        if (w.icon_size > 0 && w.icon_rgba.size() == static_cast<std::size_t>(w.icon_size * w.icon_size * 4)) {
            GBytes* bytes = g_bytes_new(w.icon_rgba.data(), w.icon_rgba.size());
            GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, w.icon_size, w.icon_size,
                                                        w.icon_size * 4);
            gtk_window_set_icon(window_, icon);
            g_object_unref(icon);
            g_bytes_unref(bytes);
        }
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        // Destruction, whether by the user or by on_view_close, goes through on_window_destroy,
        // which clears the pointers and ends the loop.
        g_signal_connect(window_, "destroy", G_CALLBACK(&GtkShell::on_window_destroy), this);
        main_window_ = std::make_unique<GtkMainWindow>(window_);
    }

    // The page's bridge object in its own world, and the handler in a world of its own that only the
    // relay runs in, both in the top-level frame alone: no other frame can reach the handler.
    void add_bridge(WebKitUserContentManager* content) {
        const std::string world(kBridgeWorld), handler(kBridgeHandler);
        // The page-facing script runs in the main world with no world name, the one the page
        // itself uses.
        WebKitUserScript* page = webkit_user_script_new(std::string(kPageBridgeScript).c_str(),
                                                        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, page);
        webkit_user_script_unref(page);
        // The relay runs in the named bridge world, which is also the only world where the handler
        // is registered.
        WebKitUserScript* relay = webkit_user_script_new_for_world(
            std::string(kBridgeRelayScript).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), nullptr, nullptr);
        webkit_user_content_manager_add_script(content, relay);
        webkit_user_script_unref(relay);
        // The detailed signal name ties on_message to this handler name alone.
        g_signal_connect(content, ("script-message-with-reply-received::" + handler).c_str(),
                         G_CALLBACK(&GtkShell::on_message), this);
        webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(), world.c_str());
    }

    // The old process holds nothing any more (its guard is gone): start the same executable with the
    // same arguments and let this one end.
    void start_again() {
        // The pointers point into argv_'s strings, which live in the shell through the spawn, and
        // the list is null-terminated as posix_spawn requires.
        std::vector<char*> args;
        for (std::string& arg : argv_) args.push_back(arg.data());
        args.push_back(nullptr);
        pid_t pid = 0;
        // posix_spawn returns an error number instead of setting errno. A failure is only printed;
        // run still returns 0.
        int rc = posix_spawn(&pid, executable_.c_str(), nullptr, nullptr, args.data(), environ);
        if (rc != 0) g_printerr("velto: restart failed: %s\n", std::strerror(rc));
    }

    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
        auto* self = static_cast<GtkShell*>(data);
        const gchar* uri = webkit_uri_scheme_request_get_uri(request);
        const gchar* path = webkit_uri_scheme_request_get_path(request);
        GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
        // A URI that fails to parse, or has no host, is served with an empty host; serve_asset
        // decides the response.
        std::string host = parsed && g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
        if (parsed) g_uri_unref(parsed);
        AssetResponse asset = serve_asset(self->options_.page, host, path ? path : "");

        // The body is copied into GBytes, and its byte count is also given to WebKit as the stream
        // length.
        GBytes* body = g_bytes_new(asset.body.data(), asset.body.size());
        GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset.body.size()));
        webkit_uri_scheme_response_set_status(response, asset.status, nullptr);
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (const auto& [name, value] : asset.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
        webkit_uri_scheme_response_set_http_headers(response, headers);
        // The request is finished synchronously, inside this handler.
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(body);
    }

    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer data) {
        auto* self = static_cast<GtkShell*>(data);
        // The responder is made first, so every path answers. It is shared so that the call can
        // outlive this handler, and if every holder drops it unanswered, its destructor rejects.
        auto responder = std::make_shared<ReplyResponder>(reply, jsc_value_get_context(value));
        const gchar* page_uri = webkit_web_view_get_uri(self->view_);
        // The view's current URI decides the check: no URI, or one outside the own origin, is
        // rejected without parsing the message.
        if (!page_uri || !is_own_page(page_uri, self->origin_)) {
            responder->reject(std::string(kForeignCaller));
            return TRUE;
        }
        InvokeCall call;
        try {
            // The value is turned to compact JSON, with a null result as empty text. Any exception
            // from parsing becomes a reject through failure_text.
            char* json = jsc_value_to_json(value, 0);
            std::string text = json ? json : "";
            g_free(json);
            PageMessage message = parse_page_message(text);
            call.name = std::move(message.name);
            call.args = std::move(message.args);
            call.raw_bytes = message.raw_bytes;
        } catch (const std::exception& e) {
            responder->reject(failure_text(e));
            return TRUE;
        }
        call.responder = responder;
        // on_call takes ownership of the call; its answer arrives later through the responder.
        self->options_.on_call(std::move(call));
        return TRUE;
    }

    // Prints each start-up mark once ("first-script", "login-painted") for the start-up benchmark.
    static void on_trace(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto* self = static_cast<GtkShell*>(data);
        char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
        std::string mark = text ? text : "";
        g_free(text);
        // traced_ holds every mark already printed, so a repeat is ignored.
        if (!self->traced_.insert(mark).second) return;
        g_print("%s\n", mark.c_str());
        fflush(stdout);
    }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data) {
        auto* self = static_cast<GtkShell*>(data);
        // Only navigation and new-window decisions are judged; returning FALSE leaves every other
        // decision to WebKit's default.
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        std::string target = uri ? uri : "";
        NavigationVerdict verdict = classify_navigation(target, self->origin_);
        // Only a navigation inside this view is let through. An allowed new-window request is
        // still ignored, since no second window is ever made.
        if (verdict == NavigationVerdict::allow && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        if (verdict == NavigationVerdict::open_in_browser) {
            try {
                // A failure to open the browser is printed and kept out of the GTK callback.
                self->browser_->open_in_browser(target);
            } catch (const std::exception& e) {
                g_printerr("velto: %s\n", e.what());
            }
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    // No second window: new windows were turned away (or to the browser) by the policy already.
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

    // A page close request destroys the GTK window, which in turn runs on_window_destroy.
    static void on_view_close(WebKitWebView*, gpointer data) {
        auto* self = static_cast<GtkShell*>(data);
        if (self->window_) gtk_widget_destroy(GTK_WIDGET(self->window_));
    }

    static void on_window_destroy(GtkWidget*, gpointer data) {
        auto* self = static_cast<GtkShell*>(data);
        // Clearing the pointers keeps the destructor, find_window and on_automation_view from
        // touching destroyed widgets.
        self->window_ = nullptr;
        self->view_ = nullptr;
        self->main_window_.reset();
        if (self->running_) {
            self->running_ = false;
            gtk_main_quit();
        }
    }

    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
        auto* self = static_cast<GtkShell*>(data);
        // The session reports the configured application name.
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, self->options_.application_name.c_str());
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        // New views that a WebDriver asks for are answered with the existing view.
        g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkShell::on_automation_view), self);
    }

    // Gives the single view, or null once the window has been destroyed.
    static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
        return static_cast<GtkShell*>(data)->view_;
    }

    ShellOptions options_;
    std::vector<std::string> argv_;
    std::string origin_;
    std::unique_ptr<BrowserOpener> browser_;
    std::filesystem::path executable_;
    // Releases the web context with g_object_unref when the shell goes away.
    std::unique_ptr<WebKitWebContext, Unref<WebKitWebContext>> context_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::unique_ptr<GtkMainWindow> main_window_;
    // Read and written only on the main thread: in run, in the exit task and in on_window_destroy.
    bool running_ = false;
    std::set<std::string> traced_;
    int exit_code_ = 0;
    // Atomic because request_restart may run off the main thread, while run reads the flag after
    // the loop ends.
    std::atomic<bool> restart_{false};
};

}  // namespace

std::unique_ptr<WindowShell> make_window_shell(ShellOptions options, std::vector<std::string> argv) {
    return std::make_unique<GtkShell>(std::move(options), std::move(argv));
}

}  // namespace velto::platform
