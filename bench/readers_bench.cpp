// Readers of outside input that work through growing buffers stay linear: a streamed reply whose
// line never ends, fed a byte at a time, a registry export with tens of thousands of keys, and one
// whose keys and values are removed again as fast as they came.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "account/sse_reader.hpp"
#include "platform/linux/registry_file_linux.hpp"
#include "platform/registry.hpp"
#include "support/fixed_environment.hpp"
#include "support/reg_file.hpp"
#include "support/temp_folder.hpp"

namespace {

using namespace velto;

void BM_StreamLineWithoutLineFeedByteByByte(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        account::StreamTextReader reader;
        for (std::size_t i = 0; i < bytes; ++i) benchmark::DoNotOptimize(reader.feed("x"));
    }
    state.SetComplexityN(state.range(0));
}

void BM_RegistryExportWithManyKeys(benchmark::State& state) {
    const int keys = static_cast<int>(state.range(0));
    velto::test::TempFolder folder;
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
    for (int i = 0; i < keys; ++i) text += "[HKEY_CURRENT_USER\\Software\\K" + std::to_string(i) + "]\r\n\"v\"=\"x\"\r\n\r\n";
    text += "[HKEY_CURRENT_USER\\Environment]\r\n\"OPENAI_API_KEY\"=\"sk-x\"\r\n";
    const auto file = folder.path() / "env.reg";
    velto::test::write_reg_utf8(file, text);
    auto env = std::make_shared<velto::test::FixedEnvironment>(
        std::map<std::string, std::string>{{platform::kRegistryFileVariable, file.string()}});
    const auto registry = platform::make_system_registry(env);
    for (auto _ : state) {
        benchmark::DoNotOptimize(registry->values_of({{platform::RegistryRoot::CurrentUser, "Environment"},
                                                      {platform::RegistryRoot::LocalMachine, "SYSTEM"}}));
    }
    state.SetComplexityN(state.range(0));
}

// Half the export adds keys and values, the other half takes them out again: "[-key]" lines and
// "name"=- lines, each of which once cost a pass over everything read before it.
void BM_RegistryExportRemovingWhatItAdds(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
    for (int i = 0; i < count; ++i) text += "[HKEY_CURRENT_USER\\Software\\K" + std::to_string(i) + "]\r\n";
    for (int i = 0; i < count; ++i) text += "[-HKEY_CURRENT_USER\\Software\\K" + std::to_string(i) + "]\r\n";
    text += "[HKEY_CURRENT_USER\\Environment]\r\n";
    for (int i = 0; i < count; ++i) text += "\"V" + std::to_string(i) + "\"=\"x\"\r\n";
    for (int i = 0; i < count; ++i) text += "\"V" + std::to_string(i) + "\"=-\r\n";
    for (auto _ : state) {
        benchmark::DoNotOptimize(platform::read_registry_export(text, {{platform::RegistryRoot::CurrentUser, "Environment"}}));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(BM_StreamLineWithoutLineFeedByteByByte)->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Complexity();
BENCHMARK(BM_RegistryExportWithManyKeys)->RangeMultiplier(4)->Range(1 << 10, 40000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegistryExportRemovingWhatItAdds)->RangeMultiplier(4)->Range(1 << 10, 1 << 14)->Complexity()->Unit(benchmark::kMillisecond);
