// The yardstick for the start-up benchmark: a bare WebKitGTK window of the same size that serves a
// one-line page from a custom scheme, and nothing else. It prints "first-script" on stdout when the
// page's first script can run and "painted" once its first frame with content is drawn (as the program prints
// "first-script" and "login-painted" under VELTO_TRACE_STARTUP), and stays open until closed or killed.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

static void on_request(WebKitURISchemeRequest* request, gpointer) {
    static const char page[] = "<!doctype html><html><head><title>bare</title></head><body><p>bare 登录 / 注册</p></body></html>";
    GInputStream* stream = g_memory_input_stream_new_from_data(page, std::strlen(page), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, std::strlen(page));
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", "text/html; charset=utf-8");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// Prints "first-script", then "painted" once the page's first frame is on screen.
static void on_ready(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    char* mark = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    g_print("%s\n", mark);
    fflush(stdout);
    g_free(mark);
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, "bare", on_request, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bare");
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* script =
        webkit_user_script_new("const h = window.webkit.messageHandlers.ready; h.postMessage('first-script');"
                               "const wait = () => document.body && !document.querySelector('#root:empty')"
                               "  ? requestAnimationFrame(() => requestAnimationFrame(() => h.postMessage('painted')))"
                               "  : requestAnimationFrame(wait);"
                               "wait();",
                               WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    g_signal_connect(content, "script-message-received::ready", G_CALLBACK(on_ready), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "ready");
    GtkWidget* view = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1080, 700);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    // An address on the command line replaces the built-in page (to time another page the same way).
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argc > 1 ? argv[1] : "bare://localhost/index.html");
    gtk_main();
    return 0;
}
