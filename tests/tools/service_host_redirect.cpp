/*
 * Wraps an HTTP client factory so that every client it creates rewrites request URLs for the
 * service's hosts to a given origin before sending. `redirect_service_url` does the rewriting.
 * `RedirectingFactory` wraps each client from the inner factory in a `RedirectingClient`, which
 * forwards to that client with the same reply reader.
 */
#include "service_host_redirect.hpp"

#include <array>

#include "config/hosts.hpp"

namespace velto::test {
namespace {

class RedirectingClient final : public platform::HttpClient {
public:
    RedirectingClient(std::unique_ptr<platform::HttpClient> inner, std::string origin)
        : inner_(std::move(inner)), origin_(std::move(origin)) {}

    platform::HttpExchange send(const platform::HttpRequest& request, platform::HttpReplyReader& reader) override {
        // The caller's request is copied, so it keeps its original url; only the copy is changed.
        platform::HttpRequest redirected = request;
        redirected.url = redirect_service_url(request.url, origin_);
        return inner_->send(redirected, reader);
    }

private:
    std::unique_ptr<platform::HttpClient> inner_;
    std::string origin_;
};

class RedirectingFactory final : public platform::HttpClientFactory {
public:
    RedirectingFactory(std::shared_ptr<platform::HttpClientFactory> inner, std::string origin)
        : inner_(std::move(inner)), origin_(std::move(origin)) {}

    std::unique_ptr<platform::HttpClient> create(const platform::HttpClientSettings& settings) override {
        return std::make_unique<RedirectingClient>(inner_->create(settings), origin_);
    }

private:
    std::shared_ptr<platform::HttpClientFactory> inner_;
    std::string origin_;
};

}  // namespace

std::string redirect_service_url(std::string_view url, std::string_view origin) {
    // Hosts are tried in this order, under both schemes; the first host that matches a whole host
    // name wins.
    constexpr std::array hosts{config::kProductionSiteHost, config::kWwwHost, config::kApiHost, config::kDevelopmentHost};
    for (std::string_view scheme : {std::string_view("https://"), std::string_view("http://")}) {
        if (!url.starts_with(scheme)) continue;
        std::string_view rest = url.substr(scheme.size());
        for (std::string_view host : hosts) {
            if (!rest.starts_with(host)) continue;
            std::string_view after = rest.substr(host.size());
            if (!after.empty() && after[0] != '/' && after[0] != '?' && after[0] != '#') continue;
            return std::string(origin) + std::string(after);
        }
    }
    // Other schemes or hosts pass through unchanged.
    return std::string(url);
}

std::shared_ptr<platform::HttpClientFactory> redirect_service_hosts(std::shared_ptr<platform::HttpClientFactory> inner,
                                                                     std::string origin) {
    return std::make_shared<RedirectingFactory>(std::move(inner), std::move(origin));
}

}  // namespace velto::test
