/*
 * Implements the shell's built-in plugins (single-instance guard, clipboard read, window dragging)
 * and dispatch_call, which sends each page call either to a plugin or to the application's command
 * handler. A dotted name must be in the allowed set, is split into group and operation, and is
 * offered to the plugins in registration order. Names without a dot go to the commands callback.
 * dispatch_call itself rejects when nothing takes the call or a handler throws.
 */
#include "shell/plugins.hpp"

#include <exception>
#include <iostream>
#include <utility>

#include "base/error.hpp"

namespace velto::shell {
namespace {

class SingleInstancePlugin final : public Plugin {
public:
    SingleInstancePlugin(std::function<std::string()> key, platform::Handover mine, SecondStartCallback callback, GuardAcquirer acquire)
        : key_(std::move(key)), mine_(std::move(mine)), callback_(std::move(callback)), acquire_(std::move(acquire)) {}

    std::string_view name() const override { return "single-instance"; }

    // A guard that cannot be had does not stop the program: it runs on its own and says why.
    std::optional<int> setup(platform::WindowShell& shell) override {
        platform::GuardResult result;
        try {
            // The callback forwards a later start's handover to callback_; it captures this and
            // the shell by reference, so both must outlive the guard.
            result = acquire_(key_(), mine_, [this, &shell](platform::Handover handover) { callback_(shell, handover); });
        } catch (const Error& e) {
            std::cerr << "velto: starting without the single-instance guard: " << e.what() << std::endl;
            return std::nullopt;
        }
        // No guard means another instance holds it; returning 0 ends this process with code 0
        // before its window exists.
        if (!result.guard) return 0;  // handed over to the running instance
        guard_ = std::move(result.guard);
        return std::nullopt;
    }

    // Released with the loop's end, so that a restarted process becomes the running instance.
    void on_loop_end() override {
        if (guard_) guard_->release();
    }

private:
    std::function<std::string()> key_;
    platform::Handover mine_;
    SecondStartCallback callback_;
    GuardAcquirer acquire_;
    std::unique_ptr<platform::InstanceGuard> guard_;
};

class ClipboardPlugin final : public Plugin {
public:
    std::string_view name() const override { return "clipboard"; }
    bool handle(std::string_view command, InvokeCall& call, platform::WindowShell& shell) override {
        if (command != "read_text") return false;
        // The callback captures the shared responder rather than the call, so it can answer after
        // handle has returned.
        shell.read_clipboard_text([responder = call.responder](std::optional<std::string> text) {
            if (!text) return responder->resolve("null");
            // The replace handler turns invalid UTF-8 in the clipboard text into replacement
            // characters instead of throwing.
            std::string json = nlohmann::json(*text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            responder->resolve(std::move(json));
        });
        return true;
    }
};

class WindowCommands final : public Plugin {
public:
    explicit WindowCommands(std::string label) : label_(std::move(label)) {}
    std::string_view name() const override { return "window"; }
    bool handle(std::string_view command, InvokeCall& call, platform::WindowShell& shell) override {
        if (command != "start_dragging") return false;
        // The window is looked up by the label given at construction; a missing one is rejected
        // but the call still counts as handled.
        platform::Window* window = shell.find_window(label_);
        if (!window) {
            call.responder->reject("window not found");
            return true;
        }
        window->start_dragging();
        call.responder->resolve("null");
        return true;
    }

private:
    std::string label_;
};

void not_found(const InvokeCall& call) { call.responder->reject("Command " + call.name + " not found"); }

}  // namespace

std::unique_ptr<Plugin> make_single_instance_plugin(std::function<std::string()> key, platform::Handover mine,
                                                    SecondStartCallback on_second_start, GuardAcquirer acquire) {
    return std::make_unique<SingleInstancePlugin>(std::move(key), std::move(mine), std::move(on_second_start),
                                                  std::move(acquire));
}
std::unique_ptr<Plugin> make_clipboard_plugin() { return std::make_unique<ClipboardPlugin>(); }
std::unique_ptr<Plugin> make_window_commands_plugin(std::string window_label) {
    return std::make_unique<WindowCommands>(std::move(window_label));
}

void dispatch_call(InvokeCall call, const std::set<std::string>& allowed_shell_commands, Plugins& plugins,
                   platform::WindowShell& shell, const std::function<bool(InvokeCall)>& commands) {
    // Kept aside because call is moved into commands below; the catch still needs to answer
    // through it.
    std::shared_ptr<Responder> responder = call.responder;
    try {
        std::string_view name = call.name;
        // Only the first dot splits: "a.b.c" gives group "a" and command "b.c", while the
        // permission check uses the full name.
        if (std::size_t dot = name.find('.'); dot != std::string_view::npos) {
            if (!allowed_shell_commands.contains(call.name)) {
                responder->reject("Command " + call.name + " is not allowed for this window");
                return;
            }
            std::string_view group = name.substr(0, dot), command = name.substr(dot + 1);
            // A plugin whose name matches but returns false lets later plugins with the same name
            // try; if none handles it, the call is not found.
            for (auto& plugin : plugins)
                if (plugin->name() == group && plugin->handle(command, call, shell)) return;
            not_found(call);
            return;
        }
        // Copied because call is moved into commands and cannot be read afterwards.
        std::string name_copy = call.name;
        if (!commands(std::move(call))) responder->reject("Command " + name_copy + " not found");
    } catch (const std::exception& e) {
        // A command body that throws instead of answering still gets its one answer.
        responder->reject(failure_text(e));
    }
}

}  // namespace velto::shell
