#pragma once
// Everything a command body reaches outside itself, injected so that tests can replace it: the
// application, and the platform backends that later commands add here.
#include <memory>

#include "platform/application.hpp"

namespace velto {

struct Services {
    platform::Application& app;
};

// The real backends for the running program (and for tools that run commands for real).
std::unique_ptr<Services> make_default_services(platform::Application& app);

}  // namespace velto
