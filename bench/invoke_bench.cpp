// Decode + encode of a typical call: the arguments of get_wallet_balance read into their record, and
// a full WalletBalance written as the answer.
#include <benchmark/benchmark.h>

#include "bridge/command_args.hpp"
#include "bridge/login_records.hpp"
#include "bridge/result_writer.hpp"

namespace {

using nlohmann::json;

// The arguments as the page sends them, nested under "options", kept as one literal so both call
// benchmarks decode the same bytes.
const char* const kArgsText =
    R"({"options":{"siteUrl":"https://www.example-router.com","authToken":"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiI0MiJ9.abc","apiKey":"sk-0123456789abcdef0123456789abcdef"}})";

velto::WalletBalance sample_balance() {
    return {1234.5678, "CNY", "42", 2000.0, 15.25, 1219.3178, 87654.321, "active", 1767225600};
}

// The text is parsed once, before the loop, so only the reader, the decode and the compact JSON
// writing are timed. The gap to BM_ParseDecodeAndEncodeCall is the parse cost.
void BM_DecodeAndEncodeParsedCall(benchmark::State& state) {
    const json args = json::parse(kArgsText);
    const auto balance = sample_balance();
    for (auto _ : state) {
        // The reader is built inside the loop, once per call, so its construction is part of the
        // figure.
        const velto::ArgumentReader reader("get_wallet_balance", args, false);
        auto decoded = velto::decode_authenticated_router_options(reader);
        benchmark::DoNotOptimize(decoded);
        std::string answer = velto::to_compact_json(balance);
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_DecodeAndEncodeParsedCall);

// The same with the page's message text parsed first, as the shell does for every call.
void BM_ParseDecodeAndEncodeCall(benchmark::State& state) {
    const auto balance = sample_balance();
    for (auto _ : state) {
        const json args = json::parse(kArgsText);
        const velto::ArgumentReader reader("get_wallet_balance", args, false);
        auto decoded = velto::decode_authenticated_router_options(reader);
        benchmark::DoNotOptimize(decoded);
        std::string answer = velto::to_compact_json(balance);
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_ParseDecodeAndEncodeCall);

// Each iteration writes the session to text and reads it back, timing a save followed by a load of
// the same record.
void BM_SessionFileRoundTrip(benchmark::State& state) {
    const velto::PersistedLoginSession session{
        1, "https://www.example-router.com", {"sk-0123456789abcdef", "tok", "42", "name", "key-1", "wallet_payg"}, "1767225600"};
    for (auto _ : state) {
        const std::string text = velto::serialize_persisted_login_session(session);
        auto back = velto::parse_login_session(text);
        benchmark::DoNotOptimize(back);
    }
}
BENCHMARK(BM_SessionFileRoundTrip);

}  // namespace
