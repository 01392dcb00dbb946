#pragma once
// A complete services bundle for tests: every part a test does not give is a harmless fake, so that
// a body never meets a missing backend and a test names only what it is about.
//
//     test::FakeServices services{app, {.runner = runner, .env = env}};
//
// The fakes: the real command pool; a runner that finds no program; an environment holding only a
// HOME below which nothing can be created; a clock fixed at 2023-11-14T22:13:20Z; the real HTTP client
// factory (nothing is sent unless a test sends it); a registry with no keys; a browser that records
// the addresses; a data protection that seals nothing (a test's own store only); the system's file
// operations.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/executor.hpp"
#include "bridge/services.hpp"
#include "platform/application.hpp"
#include "platform/process_runner.hpp"
#include "support/fake_browser.hpp"
#include "support/fixed_environment.hpp"

namespace velto::test {

// An application without a window: a posted task runs at once, a restart is ignored, and the data
// folder is the one given (by default one that does not exist).
class WindowlessApp final : public platform::Application {
public:
    explicit WindowlessApp(std::filesystem::path data = "/nonexistent/velto-test") : data_(std::move(data)) {}
    void request_restart() override {}
    void post_to_main(std::function<void()> task) override { task(); }
    std::filesystem::path data_dir() const override { return data_; }

private:
    std::filesystem::path data_;
};

// Every program is missing.
class NoProgramsRunner final : public platform::ProcessRunner {
public:
    std::string run_program_with_timeout(const platform::ProgramRun& run) override {
        throw Error(platform::failed_to_run_text(run.program, "program not found"));
    }
    std::optional<std::string> start_detached(const std::string&, const std::vector<std::string>&) override {
        return "program not found";
    }
};

class EmptyRegistry final : public platform::Registry {
public:
    platform::RegistryKeyValues values(platform::RegistryRoot, const std::string&) const override {
        return std::nullopt;
    }
};

// Reversible and plain: only for the tests' own temporary stores.
class PlainProtection final : public platform::DataProtection {
public:
    std::string protect(std::string_view plain) override { return "plain:" + std::string(plain); }
    std::optional<std::string> unprotect(std::string_view sealed) override {
        if (!sealed.starts_with("plain:")) return std::nullopt;
        return std::string(sealed.substr(6));
    }
};

class FakeServices : public Services {
public:
    explicit FakeServices(platform::Application& app, Parts given = {}) : Services(app, complete(std::move(given))) {}

private:
    static Parts complete(Parts p) {
        if (!p.executor) p.executor = make_default_executor();
        if (!p.runner) p.runner = std::make_shared<NoProgramsRunner>();
        if (!p.env)
            p.env = std::make_shared<FixedEnvironment>(
                std::map<std::string, std::string>{{"HOME", "/proc/nonexistent-velto-home"}});
        if (!p.clock) p.clock = std::make_shared<FixedClock>(1700000000);
        if (!p.http) p.http = platform::make_http_client_factory();
        if (!p.registry) p.registry = std::make_shared<EmptyRegistry>();
        if (!p.browser) p.browser = std::make_shared<FakeBrowser>();
        if (!p.protection) p.protection = std::make_shared<PlainProtection>();
        if (!p.files) p.files = platform::make_system_file_ops();
        return p;
    }
};

}  // namespace velto::test
