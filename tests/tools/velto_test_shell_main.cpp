// The program as the real-window tests of self-update run it: the shipped entry plus test hooks.
// Only a test asks for them: VELTO_TEST_UPDATE_ENDPOINT and VELTO_TEST_UPDATE_KEY point the update
// facility at a loopback manifest and a key made by the test; VELTO_TEST_START_LOG gets one line
// "{version} {pid}" per start, so that a test can see which build a restart brought up. The version
// is the configuration's, or VELTO_TEST_VERSION when this program was built with one.
// VELTO_TEST_SERVICE_ORIGIN ("http://127.0.0.1:PORT") sends the commands' requests for the routing
// service's hosts to a loopback stand-in; VELTO_TEST_PAGE_CONSOLE=1 writes the page's console to stdout.
// The argument --automation lets WebKitWebDriver drive the window (the driver starts the program with
// the arguments a test gives it, and a restart keeps them); VELTO_TEST_FAIL_CONFIG=1 makes building the
// configuration fail; VELTO_TRACE_STARTUP=1 prints the start-up marks that bench/startup.sh times.
// Programs started side by side keep apart by their own runtime folders (XDG_RUNTIME_DIR).
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include "config/app_config.hpp"
#include "platform/http_client.hpp"
#include "service_host_redirect.hpp"
#include "shell/run.hpp"

namespace {

std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

}  // namespace

int main(int argc, char** argv) {
    velto::TestHooks hooks;
#ifdef VELTO_TEST_VERSION
    hooks.version = VELTO_TEST_VERSION;
#endif
    hooks.update_endpoint = env("VELTO_TEST_UPDATE_ENDPOINT");
    hooks.update_public_key = env("VELTO_TEST_UPDATE_KEY");
    if (auto origin = env("VELTO_TEST_SERVICE_ORIGIN"))
        hooks.wrap_http = [origin = *origin](std::shared_ptr<velto::platform::HttpClientFactory> inner) {
            return velto::test::redirect_service_hosts(std::move(inner), origin);
        };
    hooks.page_console_to_stdout = env("VELTO_TEST_PAGE_CONSOLE").has_value();
    hooks.automation = std::find(argv + std::min(argc, 1), argv + argc, std::string_view("--automation")) != argv + argc;
    hooks.fail_config = env("VELTO_TEST_FAIL_CONFIG").has_value();
    hooks.trace_startup = env("VELTO_TRACE_STARTUP").has_value();
    if (auto log = env("VELTO_TEST_START_LOG")) {
        std::string version = hooks.version.value_or(velto::config::build_generated_context(velto::config::embedded_assets()).version);
        std::ofstream(*log, std::ios::app) << version << " " << getpid() << "\n";
    }
    return velto::run(argc, argv, hooks);
}
