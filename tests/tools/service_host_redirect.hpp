#pragma once
// For the test builds of the program only: an HTTP backend that sends every request for the routing
// service's hosts (site, www, API, development) to a loopback stand-in instead. The page always passes
// the production addresses, so this is how a real-window test reaches the fake service.
#include <memory>
#include <string>
#include <string_view>

#include "platform/http_client.hpp"

namespace velto::test {

// `url` with an origin of one of the service's hosts replaced by `origin` ("http://127.0.0.1:PORT");
// any other address unchanged.
std::string redirect_service_url(std::string_view url, std::string_view origin);

std::shared_ptr<platform::HttpClientFactory> redirect_service_hosts(std::shared_ptr<platform::HttpClientFactory> inner,
                                                                     std::string origin);

}  // namespace velto::test
