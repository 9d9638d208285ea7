// What the task markers' faces cost: opening the faces (once at start) and drawing the calendar
// and repeat markers at title size from a cold cache, with the colour emoji face in the chain
// (arg 1) and without it, the markers then drawn from Symbola's outlines (arg 0). The page
// bytes counter is what the drawn glyphs' pages hold.
#include <benchmark/benchmark.h>

#include "bkl_gui_native/glyph_cache.hpp"

namespace {

using namespace bkl_gui;
using namespace bkl_gui::native;

FontFiles files_for(int64_t with_emoji) {
  FontFiles f;
  if (!with_emoji) f.emoji.path = "/nonexistent/emoji.ttf";
  return f;
}

void BM_OpenFaces(benchmark::State& state) {
  const FontFiles files = files_for(state.range(0));
  for (auto _ : state) {
    auto cache = GlyphCache::create(files);
    benchmark::DoNotOptimize(cache.get());
  }
}
BENCHMARK(BM_OpenFaces)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DrawTaskMarkersCold(benchmark::State& state) {
  auto cache = GlyphCache::create(files_for(state.range(0)));
  const FontId title = FontId::proportional(13);
  size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    cache->trim(0);  // every page dropped: the markers are rasterised again
    state.ResumeTiming();
    cache->begin_frame(std::chrono::seconds(10));
    benchmark::DoNotOptimize(cache->glyph(title, 0x1F4C5));
    benchmark::DoNotOptimize(cache->glyph(title, 0x1F501));
    bytes = 0;
    for (const GlyphPage& p : cache->pages()) bytes += p.pixels.size();
  }
  state.counters["page_bytes"] = double(bytes);
}
BENCHMARK(BM_DrawTaskMarkersCold)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
