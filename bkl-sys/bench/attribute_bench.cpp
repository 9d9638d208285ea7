#include <benchmark/benchmark.h>

#include "bkl_sys/text/attributed_string.hpp"

using namespace bkl_sys;

namespace {

// 100,000 runs that differ in a style token and share the paragraph token, as a long note does.
AttributedString many_runs() {
  AttributedString s;
  for (int i = 0; i < 100000; ++i) {
    s.append(AttributedString(u"abc", Attributes{{"bkl-md", std::string(i % 2 ? "bold" : "em")},
                                                  {"bkl-md-para", std::string("body")}}));
  }
  return s;
}

// The paragraph token's effective range from the middle: it spans every run.
void BM_AttributeEffectiveRange100kRuns(benchmark::State& state) {
  const AttributedString s = many_runs();
  size_t i = 0;
  for (auto _ : state) {
    Range r;
    benchmark::DoNotOptimize(s.attribute("bkl-md-para", 150000 + (i++ % 1000), &r));
    benchmark::DoNotOptimize(r);
  }
}

// The same bounded by a paragraph-sized range.
void BM_AttributeEffectiveRangeInLimit100kRuns(benchmark::State& state) {
  const AttributedString s = many_runs();
  size_t i = 0;
  for (auto _ : state) {
    Range r;
    benchmark::DoNotOptimize(s.attribute("bkl-md-para", 150000 + (i++ % 60), &r, Range{150000, 60}));
    benchmark::DoNotOptimize(r);
  }
}

}  // namespace

BENCHMARK(BM_AttributeEffectiveRange100kRuns)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AttributeEffectiveRangeInLimit100kRuns)->Unit(benchmark::kMicrosecond);
