#pragma once
#include <string>
#include <vector>

#include "platform/single_instance.hpp"
#include "platform/window_shell.hpp"

namespace velto {

// Wires the window shell together and runs its event loop on the calling (main) thread.
// Returns the process exit code.
int run(int argc, char** argv);

// The single-instance guard's callback when the program is started again: show the main window,
// then focus it (a minimised window stays minimised). The arguments and folder are not used.
void focus_main_window(platform::WindowShell& shell, const platform::Handover& second_start);

// The set-up hook: the main window's title becomes the product name.
void set_main_window_title(platform::WindowShell& shell);

// Exit code when the application configuration cannot be built.
inline constexpr int kConfigFailureExitCode = 101;

}  // namespace velto
