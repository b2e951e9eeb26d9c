// What strict reading (duplicate keys, depth bound, positions) costs over nlohmann's own parser.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "util/strict_json.h"

namespace {

// Each event repeats the same five keys but in an object of its own, so no object holds a
// duplicate key. Both parse benchmarks read this same text.
std::string sample_document() {
  std::string text = R"({"configVersion":2,"general":{"lineWidths":{"stroke":325,"highlighter":325}},"events":[)";
  for (int i = 0; i < 300; ++i) {
    if (i) text += ',';
    text += R"({"ts":1797163200000,"level":"info","category":"action","message":"canvas cleared","detail":{"reason":"global-shortcut"}})";
  }
  return text + "]}";
}

void BM_StrictParse(benchmark::State& state) {
  const auto text = sample_document();
  for (auto _ : state) benchmark::DoNotOptimize(scorvel::json::parse_strict_json(text));
  // Iterations times the text's size gives bytes per second, the rate to compare with
  // BM_PlainParse.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_PlainParse(benchmark::State& state) {
  const auto text = sample_document();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// A page message of one object with N keys: the order-keeping reading must stay linear.
void BM_OrderedManyKeys(benchmark::State& state) {
  std::string text = "{";
  // The index keeps the keys distinct: N = 2 gives {"k0":0,"k1":0}.
  for (int64_t i = 0; i < state.range(0); ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
  text += "}";
  for (auto _ : state) benchmark::DoNotOptimize(scorvel::json::parse_strict_ordered(text));
  state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(BM_StrictParse);
BENCHMARK(BM_PlainParse);
// Range keeps both ends and adds the powers of 4 between them: 5,000, 16,384, 65,536 and 80,000
// keys. Complexity() fits a growth curve to the times, using the N set in the benchmark.
BENCHMARK(BM_OrderedManyKeys)->RangeMultiplier(4)->Range(5'000, 80'000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK_MAIN();
