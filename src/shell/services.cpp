#include "shell/services.hpp"

#include "shell/executor.hpp"

namespace velto {

Services::~Services() {
    if (executor) executor->wait_idle();
}

std::unique_ptr<Services> make_default_services(platform::Application& app) {
    std::shared_ptr<platform::Environment> env = platform::make_system_environment();
    auto registry = platform::make_system_registry(env);
    return std::unique_ptr<Services>(new Services{app, make_default_executor(), platform::make_process_runner(), env,
                                                 platform::make_system_clock(), std::move(registry)});
}

}  // namespace velto
