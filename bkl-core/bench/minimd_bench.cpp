#include <benchmark/benchmark.h>

#include <string>

#include "bkl_core/minimd.hpp"

namespace {

// The worst case for the "is there a later partner" test: every byte is a marker.
void BM_InlineMillionAsterisks(benchmark::State& state) {
  std::string line(static_cast<size_t>(state.range(0)), '*');
  for (auto _ : state) benchmark::DoNotOptimize(bkl_core::minimd::inline_spans(line));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_InlineMillionAsterisks)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// Markers that never pair: each one must be refused without a scan of the rest of the line.
void BM_InlineUnpairedMarkers(benchmark::State& state) {
  std::string line;
  while (line.size() < static_cast<size_t>(state.range(0))) line += "a ** b ~~ ";
  line += "**";
  for (auto _ : state) benchmark::DoNotOptimize(bkl_core::minimd::inline_spans(line));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(line.size()));
}
BENCHMARK(BM_InlineUnpairedMarkers)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_ParseTypicalNote(benchmark::State& state) {
  std::string body;
  for (int i = 0; i < 500; ++i) {
    body += "# Heading **bold** and *it*\n- [ ] task `code`\n1. item ~~gone~~\nplain text line\n";
  }
  for (auto _ : state) benchmark::DoNotOptimize(bkl_core::minimd::md_parse(body));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_ParseTypicalNote)->Unit(benchmark::kMicrosecond);

}  // namespace
