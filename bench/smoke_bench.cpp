// How fast the smoke test answers once the first model text reaches it: the fake service holds the
// text chunk until the clock starts, then keeps the stream open, so the figure is the time from
// releasing that chunk to smoke_test returning (the goal is under 5 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <future>
#include <string>

#include "account/smoke_test.hpp"
#include "support/fake_service.hpp"

namespace {

void run_smoke_after_first_chunk(benchmark::State& state, const std::string& model, const std::string& path,
                                 const std::string& text_line) {
    velto::test::FakeService service;
    auto factory = velto::platform::make_http_client_factory();
    std::size_t round = 0;
    for (auto _ : state) {
        const std::string gate = "text-" + std::to_string(round);
        velto::test::ScriptedReply reply = velto::test::ScriptedReply::sse({"event: start\n\n", text_line, "rest"});
        reply.chunks[1].hold = gate;
        reply.chunks[2].hold = "rest-" + std::to_string(round);
        service.on("POST", path, reply);

        auto outcome = std::async(std::launch::async, [&] {
            return velto::account::smoke_test({service.origin() + "/v1", "sk-velto-bench", model}, *factory);
        });
        service.wait_for_requests(round + 1);
        const auto started = std::chrono::steady_clock::now();
        service.release(gate);
        const velto::SmokeResult result = outcome.get();
        const auto ended = std::chrono::steady_clock::now();
        service.release("rest-" + std::to_string(round));  // frees the service's worker again
        if (!result.ok) state.SkipWithError(result.message.c_str());
        state.SetIterationTime(std::chrono::duration<double>(ended - started).count());
        ++round;
    }
}

void BM_SmokeResponsesAfterFirstText(benchmark::State& state) {
    run_smoke_after_first_chunk(state, "gpt-5.5", "/v1/responses",
                                "data: {\"type\":\"response.output_text.delta\",\"delta\":\"Hi\"}\n\n");
}

void BM_SmokeMessagesAfterFirstText(benchmark::State& state) {
    run_smoke_after_first_chunk(state, "claude-sonnet-4-6", "/v1/messages",
                                "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\","
                                "\"text\":\"Hi\"}}\n\n");
}

}  // namespace

BENCHMARK(BM_SmokeResponsesAfterFirstText)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_SmokeMessagesAfterFirstText)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);
