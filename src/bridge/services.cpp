#include "bridge/services.hpp"

#include <utility>

#include "bridge/executor.hpp"

namespace velto {

Services::~Services() {
    if (executor) executor->wait_idle();
}

std::unique_ptr<Services> make_default_services(platform::Application& app) {
    std::shared_ptr<platform::ProcessRunner> runner = platform::make_process_runner();
    std::shared_ptr<platform::Environment> env = platform::make_system_environment();
    return std::unique_ptr<Services>(new Services{.app = app,
                                                 .executor = make_default_executor(),
                                                 .runner = runner,
                                                 .env = env,
                                                 .clock = platform::make_system_clock(),
                                                 .http = platform::make_http_client_factory(),
                                                 .registry = platform::make_system_registry(env),
                                                 .browser = platform::make_browser_opener(runner),
                                                 .protection = platform::make_data_protection(app.data_dir())});
}

}  // namespace velto
