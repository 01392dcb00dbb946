#pragma once
// Everything a command body reaches outside itself, injected so that tests can replace it: the
// application, and the platform backends that later commands add here.
#include <memory>

#include "platform/application.hpp"
#include "platform/browser_opener.hpp"
#include "platform/data_protection.hpp"
#include "platform/environment.hpp"
#include "platform/file_ops.hpp"
#include "platform/http_client.hpp"
#include "platform/process_runner.hpp"
#include "platform/registry.hpp"

namespace velto {

class Executor;

struct Services {
    platform::Application& app;
    // Runs the asynchronous commands; tests may inject their own.
    std::shared_ptr<Executor> executor;
    // Platform backends; a test fills only those its command uses.
    std::shared_ptr<platform::ProcessRunner> runner = nullptr;
    std::shared_ptr<platform::Environment> env = nullptr;
    std::shared_ptr<platform::Clock> clock = nullptr;
    // Builds one HTTP client per service command.
    std::shared_ptr<platform::HttpClientFactory> http = nullptr;
    // The persistent environment keys that the conflict scan reads.
    std::shared_ptr<platform::Registry> registry = nullptr;
    // Opens addresses in the default browser.
    std::shared_ptr<platform::BrowserOpener> browser = nullptr;
    // Seals the login-session file at rest.
    std::shared_ptr<platform::DataProtection> protection = nullptr;
    // The steps of every file write; the system's when left empty.
    std::shared_ptr<const platform::FileOps> files = nullptr;

    // Waits for the running commands first: they use the other members until they end.
    ~Services();
};

// The file operations the commands write through.
inline const platform::FileOps& file_ops(const Services& services) {
    return services.files ? *services.files : platform::system_file_ops();
}

// The real backends for the running program (and for tools that run commands for real).
std::unique_ptr<Services> make_default_services(platform::Application& app);

}  // namespace velto
