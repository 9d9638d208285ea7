/*
 * Times the Markdown model on one 2,000-line note: parsing into blocks, serializing blocks back,
 * the round trip, and rebuilding blocks from attribute runs before serializing them. `long_note`
 * builds the input by cycling a fixed line table, and `runs_of` turns the parsed blocks into
 * rendered runs for the read-back case. Each benchmark builds its input once, outside the timed
 * loop, and passes results to `DoNotOptimize` so the work is not optimised away.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "bkl_platform_mac/ntv/model/blocks.hpp"
#include "bkl_platform_mac/ntv/model/serialize.hpp"
#include "bkl_platform_mac/ntv/model/sites.hpp"
#include "bkl_platform_mac/ntv/model/tokens.hpp"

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
    // The table has 13 lines, so 2,000 lines are 153 full passes plus the first 11 entries (1,989
    // + 11), ending on "---"; both fence lines fall within those 11, so the code block stays
    // closed.
    md += lines[i % (sizeof lines / sizeof lines[0])];
    md += '\n';
  }
  return md;
}

void BM_MarkdownToBlocks(benchmark::State& state) {
  std::string md = long_note();
  for (auto _ : state) benchmark::DoNotOptimize(model::blocks::blocks(md));
  // Throughput is the input's byte size times the iteration count.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(md.size()));
}
BENCHMARK(BM_MarkdownToBlocks)->Unit(benchmark::kMicrosecond);

void BM_BlocksToMarkdown(benchmark::State& state) {
  // Parsing happens once here, so only serialization is timed and no byte count is reported.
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

// The attribute runs a rendered document holds: one run per segment, the line feed between two
// blocks carrying the paragraph token of the block above it.
std::vector<model::NtvRun> runs_of(const std::vector<model::NtvBlock>& doc) {
  namespace tokens = model::tokens;
  std::vector<model::NtvRun> runs;
  std::string prev;
  for (const model::NtvBlock& b : doc) {
    std::string token = tokens::para_token(b.para);
    // `prev` still holds the previous block's token, so a separator goes before every block except
    // the first.
    if (!runs.empty()) runs.push_back({u"\n", prev, {}, {}, {}});
    const auto* img = b.para.as<model::NtvPara::Image>();
    for (const model::NtvSeg& s : b.spans) {
      model::NtvRun r{s.text, token, tokens::sem_token(s.style), {}, {}};
      if (s.marker) r.marker = tokens::marker_token(b.para);
      // Every segment of an image block carries the image value, not just the first.
      if (img) r.img = tokens::img_value(img->alt, img->path);
      runs.push_back(std::move(r));
    }
    prev = token;
  }
  return runs;
}

// The read-back that every flush of a 2,000-line note runs, then its serialization.
void BM_ReadBack2000Lines(benchmark::State& state) {
  // Runs are built once; each iteration times only the conversion to sites, then to blocks, then
  // to Markdown.
  auto runs = runs_of(model::blocks::blocks(long_note()));
  for (auto _ : state) {
    auto sites = model::sites::runs_to_sites(runs);
    benchmark::DoNotOptimize(model::serialize::serialize_md(model::sites::site_blocks(sites)));
  }
}
BENCHMARK(BM_ReadBack2000Lines)->Unit(benchmark::kMicrosecond);

}  // namespace
