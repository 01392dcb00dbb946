#include "account/service_commands.hpp"

#include "base/error.hpp"

namespace velto::account {

std::unique_ptr<platform::HttpClient> command_http_client(Services& services) {
    return build_auth_http_client(*services.http);
}

ReadReply send_or_fail(platform::HttpClient& client, const platform::HttpRequest& request,
                       std::string_view failure_prefix, BodyWanted wanted) {
    try {
        return send_and_read(client, request, wanted);
    } catch (const platform::HttpError& error) {
        // The one-line description only: kind and address, never a header or the body.
        throw Error(std::string(failure_prefix) + error.what());
    }
}

}  // namespace velto::account
