// The two callbacks that the shell calls back into: kept apart from run() so that they can be used
// without the rest of start-up.
#include "shell/run.hpp"

namespace velto {

void focus_main_window(platform::WindowShell& shell, const platform::Handover&) {
    platform::Window* window = shell.find_window("main");
    if (!window) return;
    window->show();
    window->focus();
}

void set_main_window_title(platform::WindowShell& shell) {
    if (platform::Window* window = shell.find_window("main")) window->set_title("Velto");
}

}  // namespace velto
