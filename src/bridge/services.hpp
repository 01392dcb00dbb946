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

// Complete by construction: the constructor refuses a missing backend, so that no body checks for one.
// Tests build theirs with test::FakeServices, which fills what a test leaves out with harmless fakes.
struct Services {
    // A part left empty is refused (test::FakeServices fills it first).
    struct Parts {
        // Runs the asynchronous commands.
        std::shared_ptr<Executor> executor = nullptr;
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
        // The steps of every file write.
        std::shared_ptr<const platform::FileOps> files = nullptr;
    };

    // Throws std::invalid_argument naming the first part that is missing.
    Services(platform::Application& app, Parts parts);
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;
    // Waits for the running commands first: they use the other members until they end.
    ~Services();

    platform::Application& app;
    const std::shared_ptr<Executor> executor;
    const std::shared_ptr<platform::ProcessRunner> runner;
    const std::shared_ptr<platform::Environment> env;
    const std::shared_ptr<platform::Clock> clock;
    const std::shared_ptr<platform::HttpClientFactory> http;
    const std::shared_ptr<platform::Registry> registry;
    const std::shared_ptr<platform::BrowserOpener> browser;
    const std::shared_ptr<platform::DataProtection> protection;
    const std::shared_ptr<const platform::FileOps> files;
};

// The real backends for the running program (and for tools that run commands for real).
std::unique_ptr<Services> make_default_services(platform::Application& app);
// The same backends, for a caller that swaps one before building the bundle.
Services::Parts default_service_parts(platform::Application& app);

}  // namespace velto
