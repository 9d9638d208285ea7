#include <benchmark/benchmark.h>

#include <string>

#include "bkl_platform_mac/ntv/attr/render.hpp"
#include "bkl_platform_mac/ntv/attr/storage.hpp"
#include "bkl_platform_mac/ntv/model/blocks.hpp"
#include "bkl_sys/image.hpp"
#include "bkl_sys/text/text_storage.hpp"

namespace {

namespace attr = bkl_platform_mac::ntv::attr;
namespace model = bkl_platform_mac::ntv::model;

// A 2,000-line note of every block kind: styles, tasks, code, rules, an image, Chinese and emoji.
std::string render_note() {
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

bkl_platform_mac::ntv::NtvTheme bench_theme() {
  bkl_platform_mac::ntv::NtvTheme t;
  for (size_t i = 0; i < t.colors.size(); ++i) t.colors[i] = {uint8_t(10 * i), 90, 160, 255};
  return t;
}

// Markdown of a 2,000-line note to blocks to attributed text, on the real faces; the image is
// missing, so each render builds its placeholder.
void BM_RenderNote2000Lines(benchmark::State& state) {
  auto env = attr::load_env();
  if (!env) {
    state.SkipWithError("editor faces not installed");
    return;
  }
  const std::string md = render_note();
  const auto theme = bench_theme();
  for (auto _ : state) {
    auto blocks = model::blocks::blocks(md);
    benchmark::DoNotOptimize(attr::render_blocks("bench", blocks, theme, *env));
  }
}
BENCHMARK(BM_RenderNote2000Lines)->Unit(benchmark::kMillisecond);

// Blocks to attributed text only (the part this module adds to the Markdown parse).
void BM_AttributedOnly2000Lines(benchmark::State& state) {
  const auto env = attr::fixed_env();
  const auto blocks = model::blocks::blocks(render_note());
  const auto theme = bench_theme();
  for (auto _ : state) benchmark::DoNotOptimize(attr::attributed(blocks, theme, env));
}
BENCHMARK(BM_AttributedOnly2000Lines)->Unit(benchmark::kMillisecond);

// What opening the same note adds to its render so that lines nobody edits are written back as
// read: each line found again and read once more.
void BM_SourceLines2000Lines(benchmark::State& state) {
  const std::string md = render_note();
  const auto blocks = model::blocks::blocks(md);
  for (auto _ : state) benchmark::DoNotOptimize(model::blocks::source_lines(md, blocks));
}
BENCHMARK(BM_SourceLines2000Lines)->Unit(benchmark::kMillisecond);

// The read-back of the same note from a text storage (runs, sites, blocks).
void BM_StorageBlocks2000Lines(benchmark::State& state) {
  const auto env = attr::fixed_env();
  bkl_sys::TextStorage storage(attr::attributed(model::blocks::blocks(render_note()), bench_theme(), env).text);
  for (auto _ : state) benchmark::DoNotOptimize(attr::storage_blocks(storage));
}
BENCHMARK(BM_StorageBlocks2000Lines)->Unit(benchmark::kMillisecond);

}  // namespace
