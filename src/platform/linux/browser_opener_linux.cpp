#include <glib.h>

#include "platform/browser_opener.hpp"
#include "shell/error.hpp"

namespace velto::platform {
namespace {

class XdgOpen final : public BrowserOpener {
public:
    // No shell: the address is one argument of its own, whatever characters it holds.
    void open(const std::string& url) override {
        gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(url.c_str()), nullptr};
        GPid pid = 0;
        GError* error = nullptr;
        auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                              G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
        if (!g_spawn_async(nullptr, argv, nullptr, flags, nullptr, nullptr, &pid, &error)) {
            std::string text = error->message;
            g_error_free(error);
            throw Error("Failed to run xdg-open: " + text);
        }
        // Reaped by the main loop when it ends, without waiting for it here.
        g_child_watch_add(pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
    }
};

}  // namespace

std::unique_ptr<BrowserOpener> make_system_browser_opener() { return std::make_unique<XdgOpen>(); }

}  // namespace velto::platform
