// Parsing the site addresses that the page and the service hand us; the goal is under 2 µs each.
#include <benchmark/benchmark.h>

#include "account/site_address.hpp"
#include "base/url.hpp"

namespace {

// Indexed by the benchmark argument through DenseRange(0, 5). The forms run from a bare host to a
// loopback callback with a port and query, then to one with user info, port, path, query and
// fragment.
const char* const kAddresses[] = {
    "https://veltorouter.com",
    "https://www.veltorouter.com/",
    "https://api.veltorouter.com/v1",
    "http://127.0.0.1:53682/callback?code=abc123&state=Zx9_-q",
    "https://veltorouter.com/auth/bridge?token=t&user_id=1&username=a+b&return_to=%2Ftop-up",
    "https://user:pw@self-hosted.example:8443/app/v1/?q=1#frag",
};

void BM_ParseTypicalAddress(benchmark::State& state) {
    const char* address = kAddresses[state.range(0)];
    for (auto _ : state) {
        auto result = velto::url::Url::parse(address);
        benchmark::DoNotOptimize(result);
    }
    // The label records which of the six addresses a run timed.
    state.SetLabel(address);
}
BENCHMARK(BM_ParseTypicalAddress)->DenseRange(0, 5);

void BM_ParseAndSerialize(benchmark::State& state) {
    for (auto _ : state) {
        // An upper-case scheme and host plus a "/../" segment give the parser and serializer
        // something to rewrite. result.url is used without a check, so this input has to parse.
        auto result = velto::url::Url::parse("HTTPS://VeltoRouter.com/a/../b/?x=1#f");
        std::string text = result.url->serialize();
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_ParseAndSerialize);

void BM_ParseInternationalName(benchmark::State& state) {
    for (auto _ : state) {
        // A host with a non-ASCII letter.
        auto result = velto::url::Url::parse("https://bücher.example/");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_ParseInternationalName);

void BM_NormalizeSiteUrl(benchmark::State& state) {
    for (auto _ : state) {
        // Surrounding spaces and a path with a trailing slash, so the normalizer has both trimming
        // and path handling to do.
        std::string text = velto::account::normalize_site_url("  https://veltorouter.com/v1/  ");
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_NormalizeSiteUrl);

}  // namespace
