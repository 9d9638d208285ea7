#include <benchmark/benchmark.h>

#include <string>

#include "bkl_platform_mac/ntv/model/blocks.hpp"
#include "bkl_platform_mac/ntv/model/serialize.hpp"

namespace {

namespace model = bkl_platform_mac::ntv::model;

// A 2,000-line note mixing every block kind, inline styles, Chinese text and emoji.
std::string long_note() {
  const char* lines[] = {
      "# Weekly plan **important**",
      "Some *italic* text with `inline code` and ~~struck~~ words",
      "- [ ] buy milk \xF0\x9F\x93\x85",
      "- [x] call \xE5\xA6\x88\xE5\xA6\x88",
      "- plain bullet item",
      "12. ordered item with **bold**",
      "> a quoted line",
      "```",
      "int main() { return 0; }",
      "```",
      "---",
      "![photo](assets/photo.png)",
      "\xE4\xB8\xAD\xE6\x96\x87\xE5\x86\x85\xE5\xAE\xB9 ***both*** end",
  };
  std::string md;
  for (int i = 0; i < 2000; ++i) {
    md += lines[i % (sizeof lines / sizeof lines[0])];
    md += '\n';
  }
  return md;
}

void BM_MarkdownToBlocks(benchmark::State& state) {
  std::string md = long_note();
  for (auto _ : state) benchmark::DoNotOptimize(model::blocks::blocks(md));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(md.size()));
}
BENCHMARK(BM_MarkdownToBlocks)->Unit(benchmark::kMicrosecond);

void BM_BlocksToMarkdown(benchmark::State& state) {
  auto doc = model::blocks::blocks(long_note());
  for (auto _ : state) benchmark::DoNotOptimize(model::serialize::serialize_md(doc));
}
BENCHMARK(BM_BlocksToMarkdown)->Unit(benchmark::kMicrosecond);

void BM_RoundTrip2000Lines(benchmark::State& state) {
  std::string md = long_note();
  for (auto _ : state) benchmark::DoNotOptimize(model::serialize::serialize_md(model::blocks::blocks(md)));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(md.size()));
}
BENCHMARK(BM_RoundTrip2000Lines)->Unit(benchmark::kMicrosecond);

}  // namespace
