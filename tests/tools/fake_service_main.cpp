// The fake routing service as a program, for end-to-end tests and for trying the client by hand:
//   velto_fake_service [--port N] [--scenario FILE]
// It prints "listening on http://127.0.0.1:PORT", then one JSON line per request it receives, and
// runs until it is asked to stop (SIGINT or SIGTERM; Ctrl+C on Windows). Without a scenario it plays
// a small default one: a key issue and both streamed model endpoints under /v1. A site address "http://127.0.0.1:PORT" maps to itself.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/utf8_path.hpp"
#include "config/hosts.hpp"
#include "support/fake_service.hpp"
#include "support/test_system.hpp"

namespace {

nlohmann::json default_scenario() {
    const std::string key = std::string(velto::config::kServiceKeyPrefix) + "fake0000000000000000";
    return {{"routes",
             {{{"method", "POST"},
               {"path", "/admin/api-keys/issue"},
               {"reply", {{"json", {{"apiKey", key}, {"userId", "u-1"}, {"keyId", "k-1"}}}}}},
              {{"method", "POST"},
               {"path", "/v1/responses"},
               {"reply",
                {{"chunks",
                  {{{"data", "event: response.output_text.delta\n"}},
                   {{"data", "data: {\"type\":\"response.output_text.delta\",\"delta\":\"Hi\"}\n\n"},
                    {"delayMs", 50}}}}}}},
              {{"method", "POST"},
               {"path", "/v1/messages"},
               {"reply",
                {{"chunks",
                  {{{"data", "event: content_block_delta\n"}},
                   {{"data", "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\","
                             "\"text\":\"Hi\"}}\n\n"},
                    {"delayMs", 50}}}}}}}}}};
}

int usage() {
    std::cerr << "usage: velto_fake_service [--port N] [--scenario FILE]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = velto::test::test_system::program_arguments(argc, argv);
    int port = 0;
    std::string scenario_path;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--port" && i + 1 < args.size()) {
            port = std::atoi(args[++i].c_str());
        } else if (arg == "--scenario" && i + 1 < args.size()) {
            scenario_path = args[++i];
        } else {
            return usage();
        }
    }
    velto::test::test_system::hold_stop_requests();
    try {
        nlohmann::json scenario = default_scenario();
        if (!scenario_path.empty()) {
            std::ifstream file(velto::path_from_utf8(scenario_path));
            if (!file) {
                std::cerr << "cannot open scenario " << scenario_path << "\n";
                return 1;
            }
            scenario = nlohmann::json::parse(file);
        }
        velto::test::FakeService service(port);
        service.load_scenario(scenario);
        service.set_observer([](const velto::test::RecordedRequest& request) {
            nlohmann::json headers = nlohmann::json::object();
            // Keys stay out of the log, even fake ones: a person may point a real client here.
            for (const auto& [name, value] : request.headers) {
                headers[name] = name == "authorization" || name == "x-api-key" ? "<redacted>" : value;
            }
            const nlohmann::json line = {{"method", request.method}, {"path", request.path},
                                         {"query", request.query},   {"headers", headers},
                                         {"body", request.body}};
            std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
        });
        std::cout << "listening on " << service.origin() << std::endl;
        velto::test::test_system::wait_for_stop_request();
    } catch (const std::exception& error) {
        std::cerr << "velto_fake_service: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
