/*
 * Builds the per-command HTTP client over the injected backend, with default limits.
 */
#include "account/service_commands.hpp"

#include "base/error.hpp"

namespace velto::account {

std::unique_ptr<platform::HttpClient> command_http_client(Services& services) {
    return build_auth_http_client(*services.http);
}

}  // namespace velto::account
