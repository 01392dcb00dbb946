#pragma once
// Runs the service commands through the command table against the in-process fake service: each
// call decodes its arguments and runs its body on the test's thread, as a task would.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "bridge/executor.hpp"
#include "bridge/services.hpp"
#include "shell/command_table.hpp"
#include "support/fake_service.hpp"
#include "support/fake_services.hpp"
#include "support/fixed_environment.hpp"

namespace velto::test {

class ServiceCommandTest : public ::testing::Test {
protected:

    // The compact JSON answer; a failure throws its text.
    std::string run(std::string_view name, const nlohmann::json& args) {
        const CommandEntry* entry = find_command(name);
        if (entry == nullptr) throw std::logic_error("no command " + std::string(name));
        return entry->run(ArgumentReader(name, args, false), services);
    }
    nlohmann::json answer(std::string_view name, const nlohmann::json& args) {
        return nlohmann::json::parse(run(name, args));
    }
    std::string failure(std::string_view name, const nlohmann::json& args) {
        try {
            return "answered " + run(name, args);
        } catch (const Error& error) {
            return error.what();
        }
    }
    // A site address at which nothing listens.
    static std::string closed_site() {
        FakeService gone;
        return gone.origin();
    }

    FakeService service;
    std::string site = service.origin();
    WindowlessApp app;
    test::FakeServices services{app, {.executor = make_default_executor(),
                      .clock = std::make_shared<velto::test::FixedClock>(1700000000),
                      .http = platform::make_http_client_factory()}};
};

}  // namespace velto::test
