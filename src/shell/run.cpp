/*
 * Builds and runs the application. Plugins are registered first. The embedded configuration is
 * then built on a separate thread with an 8 MiB stack, and the window shell is created from it.
 * Plugins get their set-up turn, and then the services are built. Finally the event loop runs on
 * the calling thread. Page calls flow from the shell's on_call through dispatch_call to the
 * plugins or to invoke_handler. Several lambdas capture config, shell and services by reference
 * before those are filled, so they rely on this order. The process ends with _Exit once the loop
 * returns.
 */
#include "shell/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string_view>

#include "base/error.hpp"
#include "bridge/services.hpp"
#include "config/app_config.hpp"
#include "platform/startup.hpp"
#include "platform/updater.hpp"
#include "shell/invoke_handler.hpp"
#include "shell/plugins.hpp"
#include "shell/update_plugin.hpp"

namespace velto {
namespace {

// The stack size the configuration thread is started with; the abort message when the thread
// cannot start names the same 8 MiB.
constexpr std::size_t kConfigThreadStack = 8 * 1024 * 1024;

// Runs on the build-config thread; the fail_config hook throws here so the configuration-failure
// exit can be exercised.
config::AppConfig build_context_thread_body(const TestHooks& hooks, config::EmbeddedAssets assets) {
    if (hooks.fail_config) throw Error("failure requested by the test");
    return config::build_generated_context(assets);
}

platform::ShellOptions shell_options(const config::AppConfig& config, const platform::EnvLookup& env,
                                     const TestHooks& hooks) {
    platform::ShellOptions options;
    options.application_name = config.product_name;
    options.data_dir = platform::default_data_dir(config.identifier, env);
    options.cache_dir = platform::application_cache_dir(env, config.identifier);
    const config::WindowConfig& w = config.main_window;
    options.window = {.label = w.label, .title = w.title, .width = w.width, .height = w.height,
                      .min_width = w.min_width, .min_height = w.min_height, .centered = w.centered,
                      .resizable = w.resizable, .decorations = w.decorations,
                      .icon_rgba = {config.icon_rgba.begin(), config.icon_rgba.end()}, .icon_size = 32};
    // The page is served from the root: a page "index.html" becomes start path "/index.html".
    options.page.start_path = "/" + w.page;
    // The loader captures its own copy of the assets, so it does not refer back to config.
    config::EmbeddedAssets assets = config.assets;
    options.page.load = [assets](std::string_view path) { return assets.load(path); };
    options.page.content_type = [](std::string_view path) { return std::string(config::content_type_for(path)); };
    options.page.content_security_policy = config.content_security_policy();
    options.automation = hooks.automation;
    options.trace_startup = hooks.trace_startup;
    options.console_to_stdout = hooks.page_console_to_stdout;
    return options;
}

// The self-update facility as configured; only a test build's hooks point it elsewhere.
std::unique_ptr<platform::Updater> make_configured_updater(const config::AppConfig& config, const TestHooks& hooks,
                                                           platform::WindowShell& shell) {
    platform::UpdaterSettings settings;
    // A test endpoint replaces the whole configured list with that single entry and turns off
    // https_only below.
    settings.endpoints = hooks.update_endpoint ? std::vector<std::string>{*hooks.update_endpoint} : config.update.endpoints;
    settings.public_key_base64 = hooks.update_public_key.value_or(config.update.public_key);
    settings.current_version = config.version;
    // Downloads go under the shell's data folder, in "updates".
    settings.download_dir = shell.data_dir() / "updates";
    settings.https_only = !hooks.update_endpoint;
    return platform::make_updater(std::move(settings), platform::make_update_http_client_factory(),
                                  platform::make_platform_installer(
                                      {platform::running_executable_path(), config.update.windows_install_mode}));
}

}  // namespace

int run(int argc, char** argv, const TestHooks& hooks) {
    platform::EnvLookup env = platform::process_env();
    std::vector<std::string> arguments = platform::program_arguments(argc, argv);

    // Registration, in this order: single instance first, then the clipboard, the self-update
    // facility, the set-up hook and the command handler.
    shell::Plugins plugins;
    // The handover for a running instance: the working folder and the arguments after the first,
    // with an empty list when there are none.
    platform::Handover mine{platform::current_working_dir(), {arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end()}};
    std::optional<config::AppConfig> config;
    // The guard's key: the identifier and the user, so that each user runs one copy.
    auto instance_key = [&] { return config->identifier + "-" + platform::user_key(); };
    plugins.push_back(shell::make_single_instance_plugin(instance_key, mine, focus_main_window));
    plugins.push_back(shell::make_clipboard_plugin());
    shell::UpdatePlugins update = shell::make_update_plugins(
        [&](platform::WindowShell& window_shell) { return make_configured_updater(*config, hooks, window_shell); },
        make_default_executor());
    plugins.push_back(std::move(update.update));
    plugins.push_back(std::move(update.resources));
    plugins.push_back(shell::make_window_commands_plugin("main"));
    auto setup_hook = set_main_window_title;
    auto command_handler = [](InvokeCall call, Services& services) { return invoke_handler(std::move(call), services); };

    config::EmbeddedAssets assets = config::embedded_assets();
    std::string config_error, thread_error;
    // When the thread cannot be created, run_on_thread_with_stack returns false and fills
    // thread_error; that case aborts.
    bool started = platform::run_on_thread_with_stack(kConfigThreadStack, "build-config", [&] {
        try {
            config = build_context_thread_body(hooks, assets);
        } catch (const std::exception& e) {
            config_error = e.what();
        }
    }, thread_error);
    if (!started) {
        std::cerr << "unable to create thread with 8MiB stack: " << thread_error << std::endl;
        std::abort();
    }
    // An exception during the build leaves config empty; that is reported and answered with exit
    // code 101, not an abort.
    if (!config) {
        std::cerr << "velto: building the application configuration failed during creation: " << config_error
                  << std::endl;
        return kConfigFailureExitCode;
    }
    // Applied after the build, so the updater made at setup sees the overridden version.
    if (hooks.version) config->version = *hooks.version;

    std::unique_ptr<platform::WindowShell> shell;
    std::unique_ptr<Services> services;
    // Copied out of config because on_call captures it by reference.
    std::set<std::string> allowed = config->allowed_shell_commands;
    try {
        platform::ShellOptions options = shell_options(*config, env, hooks);
        // shell and services are captured by reference and read at call time, after
        // make_window_shell and the Services construction below have filled them.
        options.on_call = [&](InvokeCall call) {
            shell::dispatch_call(std::move(call), allowed, plugins, *shell,
                                 [&](InvokeCall c) { return command_handler(std::move(c), *services); });
        };
        shell = platform::make_window_shell(std::move(options), arguments);
        for (auto& plugin : plugins)
            if (std::optional<int> code = plugin->setup(*shell)) return *code;
        Services::Parts parts = default_service_parts(*shell);
        // A test build may wrap the HTTP backend before the services take it.
        if (hooks.wrap_http) parts.http = hooks.wrap_http(std::move(parts.http));
        services = std::make_unique<Services>(*shell, std::move(parts));
    } catch (const std::exception& e) {
        std::cerr << "velto: running the application failed: " << e.what() << std::endl;
        std::abort();
    }
    // The loop-end callback lets each plugin release what it holds, such as the single-instance
    // guard.
    const int code = shell->run([&] { setup_hook(*shell); },
                                [&] {
                                    for (auto& plugin : plugins) plugin->on_loop_end();
                                });
    // The process ends with the loop. A command still running (a browser login, an npm install) must
    // not keep an invisible process alive for minutes after the window has gone; files are replaced
    // atomically, so ending here cannot leave one half written.
    std::fflush(nullptr);
    // _Exit skips destructors, so the Services destructor never waits for running tasks; the
    // fflush above is needed because _Exit does not flush stdio buffers.
    std::_Exit(code);
}

}  // namespace velto
