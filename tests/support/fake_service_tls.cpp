// The fake service over TLS: cpp-httplib's TLS server needs OpenSSL, which the build machine has.
#include <httplib.h>

#include <stdexcept>

#include "support/fake_service.hpp"

namespace velto::test {

FakeService::FakeService(const TlsFiles& tls, int port) : tls_(true) {
    auto server = std::make_unique<httplib::SSLServer>(tls.certificate_chain_pem_path.c_str(),
                                                       tls.private_key_pem_path.c_str());
    if (!server->is_valid()) throw std::runtime_error("the TLS test server could not load its certificate");
    start(std::move(server), port);
}

}  // namespace velto::test
