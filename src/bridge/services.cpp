/*
 * Builds the `Services` bundle. The constructor passes each part through `required`, which throws
 * `std::invalid_argument` for the first empty one in declaration order. `default_service_parts`
 * creates the real backends, giving the registry and the browser opener the same environment and
 * process runner that the bundle itself holds. The destructor waits for the executor to go idle
 * before any member is released.
 */
#include "bridge/services.hpp"

#include <stdexcept>
#include <string>
#include <utility>

#include "bridge/executor.hpp"

namespace velto {

namespace {

// Hands the pointer back unchanged when it is set, so it can sit directly inside a member
// initializer.
template <typename T>
std::shared_ptr<T> required(std::shared_ptr<T> part, const char* name) {
    if (!part) throw std::invalid_argument(std::string("The services bundle needs a ") + name);
    return part;
}

}  // namespace

// Initializers run in declaration order, so with both `runner` and `clock` missing the message
// names the process runner.
Services::Services(platform::Application& app, Parts parts)
    : app(app),
      executor(required(std::move(parts.executor), "command executor")),
      runner(required(std::move(parts.runner), "process runner")),
      env(required(std::move(parts.env), "environment")),
      clock(required(std::move(parts.clock), "clock")),
      http(required(std::move(parts.http), "HTTP client factory")),
      registry(required(std::move(parts.registry), "registry")),
      browser(required(std::move(parts.browser), "browser opener")),
      protection(required(std::move(parts.protection), "data protection")),
      files(required(std::move(parts.files), "file operations")) {}

// Destruction of the other members follows this body, so commands still running cannot outlive the
// backends they use.
Services::~Services() { executor->wait_idle(); }

std::unique_ptr<Services> make_default_services(platform::Application& app) {
    return std::make_unique<Services>(app, default_service_parts(app));
}

Services::Parts default_service_parts(platform::Application& app) {
    // Held in named variables so that the same instances go both into the bundle and into the
    // registry and browser opener.
    std::shared_ptr<platform::ProcessRunner> runner = platform::make_process_runner();
    std::shared_ptr<platform::Environment> env = platform::make_system_environment();
    return Services::Parts{.executor = make_default_executor(),
                           .runner = runner,
                           .env = env,
                           .clock = platform::make_system_clock(),
                           .http = platform::make_http_client_factory(),
                           .registry = platform::make_system_registry(env),
                           .browser = platform::make_browser_opener(runner),
                           .protection = platform::make_data_protection(app.data_dir()),
                           .files = platform::make_system_file_ops()};
}

}  // namespace velto
