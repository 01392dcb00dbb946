/*
 * Builds the real backends for Services. On destruction, Services waits for the executor to go
 * idle, so spawned commands finish before the services they reference are gone.
 */
#include "shell/services.hpp"

#include <utility>

#include "shell/executor.hpp"

namespace velto {

Services::~Services() {
    // A task still running could otherwise reach a destroyed Services.
    if (executor) executor->wait_idle();
}

std::unique_ptr<Services> make_default_services(platform::Application& app) {
    std::shared_ptr<platform::Environment> env = platform::make_system_environment();
    std::shared_ptr<platform::ProcessRunner> runner = platform::make_process_runner();
    auto registry = platform::make_system_registry(env);
    auto browser = platform::make_browser_opener(runner);
    return std::unique_ptr<Services>(new Services{app, make_default_executor(), std::move(runner), env,
                                                 platform::make_system_clock(), platform::make_http_client_factory(),
                                                 std::move(registry), std::move(browser)});
}

}  // namespace velto
