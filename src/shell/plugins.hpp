#pragma once
// The shell's plugins: pieces registered with the shell before the application is built, each with a
// share in set-up, in the page's "{group}.{operation}" calls and in the end of the event loop.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/invoke_call.hpp"
#include "platform/single_instance.hpp"
#include "platform/window_shell.hpp"

namespace velto::shell {

class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::string_view name() const = 0;
    // Runs while the application is built, before its window exists. An exit code ends the process here.
    virtual std::optional<int> setup(platform::WindowShell&) { return std::nullopt; }
    // A call to one of this plugin's commands that the permission table allowed. Returns false when the
    // plugin has no such command.
    virtual bool handle(std::string_view /*command*/, InvokeCall& /*call*/, platform::WindowShell&) { return false; }
    virtual void on_loop_end() {}
};

using Plugins = std::vector<std::unique_ptr<Plugin>>;

using SecondStartCallback = std::function<void(platform::WindowShell&, const platform::Handover&)>;
using GuardAcquirer = std::function<platform::GuardResult(const std::string& key, const platform::Handover& mine,
                                                          std::function<void(platform::Handover)> on_second_start)>;

// Holds the single-instance guard for `key`; a second start hands over `mine` and ends with code 0.
// The key is asked for at set-up, once the configuration that names the application exists.
std::unique_ptr<Plugin> make_single_instance_plugin(std::function<std::string()> key, platform::Handover mine,
                                                    SecondStartCallback on_second_start,
                                                    GuardAcquirer acquire = platform::acquire_instance_guard);
// "clipboard": read_text resolves with the clipboard's text, or null when it holds none.
std::unique_ptr<Plugin> make_clipboard_plugin();
// "window": the shell's own window commands; start_dragging moves the calling window with the pointer.
std::unique_ptr<Plugin> make_window_commands_plugin(std::string window_label);

// Routes one page call: dotted shell operations to the plugins (after the permission check), every
// other name to `commands` (the application's command names hold no dot), which returns false for a name it does not know ("Command {name} not found").
void dispatch_call(InvokeCall call, const std::set<std::string>& allowed_shell_commands, Plugins& plugins,
                   platform::WindowShell& shell, const std::function<bool(InvokeCall)>& commands);

}  // namespace velto::shell
