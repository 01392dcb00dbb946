// The Codex text edits and the JSON5 reader are linear: a 1 MB file takes milliseconds.
#include <benchmark/benchmark.h>

#include <string>

#include "agents/codex_config_text.hpp"
#include "base/json5.hpp"

namespace {

using namespace velto;

// About `bytes` of config.toml: top-level settings, then many tables with inline tables and comments.
std::string config_text(std::size_t bytes, bool blocks_everywhere) {
    // Starts with three top-level settings and a blank line. Each round then appends one server
    // table until the text reaches `bytes`, so the result overshoots the request by at most one
    // round.
    std::string text = "# settings\nmodel = \"o3\"\napproval_policy = \"never\"\n\n";
    for (int i = 0; text.size() < bytes; ++i) {
        const std::string n = std::to_string(i);
        text += "[mcp_servers.s" + n + "]\ncommand = \"npx\"\nargs = [\"-y\", \"srv-" + n + "\"]\n";
        // Each round holds an inline table with a quoted, dashed key and a comment with a
        // non-ASCII letter. The next line puts "[not a table]" inside a triple-quoted string,
        // which a reader that doesn't track multiline strings would take for a table header.
        text += "env = { TOKEN = \"t" + n + "\", \"X-Y\" = \"z\" }\n# note \u00e9 " + n + "\n";
        text += "notes = \"\"\"\n[not a table]\n\"\"\"\n\n";
        // With blocks_everywhere, every round also gets its own block from codex::routing_block,
        // so the larger sizes carry thousands of marked blocks.
        if (blocks_everywhere) text += codex::routing_block("https://old.example/v1", "old", "sk-old") + "\n";
    }
    return text;
}

void BM_BuildCodexConfig(benchmark::State& state) {
    // The text is built once, outside the timed loop. Bytes per second use the text's actual size,
    // which can be a little above the requested one.
    const std::string text = config_text(static_cast<std::size_t>(state.range(0)), false);
    for (auto _ : state)
        benchmark::DoNotOptimize(codex::build_codex_config_text(text, "https://api.example/v1", "gpt-5.5", "sk-x"));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_StripCodexConfig(benchmark::State& state) {
    // Strip runs on what build_codex_config_text made of the same kind of input, so the timing
    // covers the text build produces.
    const std::string text = codex::build_codex_config_text(config_text(static_cast<std::size_t>(state.range(0)), false),
                                                            "https://api.example/v1", "gpt-5.5", "sk-x");
    for (auto _ : state) benchmark::DoNotOptimize(codex::strip_codex_router_config(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// Thousands of marked blocks: removing them one by one from the whole text would be quadratic.
void BM_StripManyBlocks(benchmark::State& state) {
    const std::string text = config_text(static_cast<std::size_t>(state.range(0)), true);
    for (auto _ : state) benchmark::DoNotOptimize(codex::strip_marked_blocks(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// One comment line that names the markers 20 000 times: removing pairs by searching the whole text
// again each round would take seconds.
void BM_ManyMarkersOnOneLine(benchmark::State& state) {
    // The leading "#" turns the rest of the first line into a comment. Each round adds one start
    // and one end marker, so an argument of 20000 puts 10000 of each on that line, followed by a
    // table.
    std::string text = "a = 1\n#";
    for (int i = 0; i < state.range(0) / 2; ++i) {
        text += ' ';
        text += codex::kStartMarker;
        text += ' ';
        text += codex::kEndMarker;
    }
    text += "\n[t]\nb = 2\n";
    // All three entry points run on the same text in each iteration, so the reported time is their
    // sum.
    for (auto _ : state) {
        benchmark::DoNotOptimize(codex::strip_marked_blocks(text));
        benchmark::DoNotOptimize(codex::build_codex_config_text(text, "https://api.example/v1", "gpt-5.5", "sk-x"));
        benchmark::DoNotOptimize(codex::strip_codex_router_config(text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// Marker lines that pair with nothing, and settings the block displaces, by the thousand.
void BM_ManyStrayMarkerLines(benchmark::State& state) {
    std::string text;
    for (int i = 0; i < state.range(0); ++i) {
        // Every third line (i = 0, 3, 6, …) is a lone end marker and the others are distinct model
        // settings; 20000 lines give 6667 markers and 13333 settings.
        text += i % 3 == 0 ? std::string(codex::kEndMarker) : "model = \"m" + std::to_string(i) + "\"";
        text += '\n';
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(codex::build_codex_config_text(text, "https://api.example/v1", "gpt-5.5", "sk-x"));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_Json5Parse(benchmark::State& state) {
    std::string text = "// settings\n{\n";
    for (int i = 0; text.size() < static_cast<std::size_t>(state.range(0)); ++i)
        text += "  key" + std::to_string(i) + ": {url: 'https://x.example/" + std::to_string(i) +
                "', n: 0x1F, list: [1, 2.5, true, null,], \"s\": \"caf\\u00e9\"},\n";
    text += "}\n";
    for (auto _ : state) benchmark::DoNotOptimize(json5::parse(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

}  // namespace

// The sizes are 64 KiB, 1 MiB and 4 MiB; for linear code each step should take about 16 and then 4
// times longer.
BENCHMARK(BM_BuildCodexConfig)->Arg(1 << 16)->Arg(1 << 20)->Arg(1 << 22)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StripCodexConfig)->Arg(1 << 16)->Arg(1 << 20)->Arg(1 << 22)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StripManyBlocks)->Arg(1 << 16)->Arg(1 << 20)->Arg(1 << 22)->Unit(benchmark::kMillisecond);
// A fixed argument of 20000, so the figure is one absolute time rather than a growth curve.
BENCHMARK(BM_ManyMarkersOnOneLine)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyStrayMarkerLines)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Json5Parse)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
