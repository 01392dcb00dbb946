// The HTTP client over TLS, against the fake service with a throwaway certificate authority.
#include <cstdlib>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/curl_http_client.hpp"
#include "platform/http_client_test_readers.hpp"
#include "support/fake_service.hpp"
#include "support/test_tls.hpp"

namespace velto::platform {
namespace {

using test::FakeService;
using test::ScriptedReply;
using testing::HasSubstr;

// The server's CA is trusted by the system's TLS library here (SSL_CERT_FILE and SSL_CERT_DIR point
// at it) but is not in the compiled-in list: the connection must be refused. The same server is
// accepted by a client given that CA, so the refusal is the root list's doing.
TEST(CurlHttpClientTls, TrustsOnlyTheCompiledInRoots) {
    test::ThrowawayCertificates certificates;
    FakeService service(certificates.server_files());
    service.on("GET", "/tls", ScriptedReply::text(200, "secure"));
    const std::string url = service.origin() + "/tls";

    Collected reader;
    auto trusting = make_curl_http_client_factory(certificates.ca_certificate_pem())->create({"VeltoTest/1", {}});
    EXPECT_EQ(trusting->send(HttpRequest{"GET", url, {}, {}}, reader).status, 200);
    EXPECT_EQ(reader.body, "secure");

    setenv("SSL_CERT_FILE", certificates.ca_certificate().c_str(), 1);
    setenv("SSL_CERT_DIR", certificates.folder().c_str(), 1);
    setenv("CURL_CA_BUNDLE", certificates.ca_certificate().c_str(), 1);
    const std::string refused = send_error(*client(), HttpRequest{"GET", url, {}, {}});
    unsetenv("SSL_CERT_FILE");
    unsetenv("SSL_CERT_DIR");
    unsetenv("CURL_CA_BUNDLE");
    EXPECT_THAT(refused, HasSubstr("secure connection refused for url (" + url + ")"));
    EXPECT_EQ(service.requests().size(), 1u);
}

}  // namespace
}  // namespace velto::platform
