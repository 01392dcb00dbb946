#include "shell/services.hpp"

#include "shell/executor.hpp"

namespace velto {

Services::~Services() {
    if (executor) executor->wait_idle();
}

std::unique_ptr<Services> make_default_services(platform::Application& app) {
    return std::unique_ptr<Services>(new Services{app, make_default_executor(), platform::make_process_runner(),
                                                 platform::make_system_environment(), platform::make_system_clock(),
                                                 platform::make_http_client_factory(),
                                                 platform::make_data_protection(app.data_dir())});
}

}  // namespace velto
