// Stands in for the command handler and the default services in the program the window tests start,
// for as long as the real ones have not been built into the core. It knows one command, restart_app,
// which the restart test needs; every other name is left to the shell.
#include "shell/invoke.hpp"
#include "shell/services.hpp"

namespace velto {

bool invoke_handler(InvokeCall call, Services& services) {
    if (call.name != "restart_app") return false;
    services.app.request_restart();
    call.responder->resolve("null");
    return true;
}

std::unique_ptr<Services> make_default_services(platform::Application& app) {
    return std::make_unique<Services>(Services{app});
}

}  // namespace velto
