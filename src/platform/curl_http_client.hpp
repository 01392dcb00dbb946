#pragma once
// The libcurl backend (the same on every system), with the root certificates to trust as a parameter so that tests can show
// both sides of the certificate check; the program uses the compiled-in list.
#include <memory>
#include <string>

#include "platform/http_client.hpp"

namespace velto::platform {

std::unique_ptr<HttpClientFactory> make_curl_http_client_factory(std::string root_certificates_pem);

}  // namespace velto::platform
