// What the task markers' faces cost: opening the faces (once at start) and drawing the calendar
// and repeat markers at title size from a cold cache, with the colour emoji face in the chain
// (arg 1) and without it, the markers then drawn from Symbola's outlines (arg 0). The page
// bytes counter is what the drawn glyphs' pages hold.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include "bkl_gui_native/draw.hpp"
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

// Drawing one line of 20,000 (arg 20000) or a million (arg 1000000) characters into a 400-point
// field, as a title or a search field holding a long paste does every frame: only the glyphs in
// view become vertices. The vertices counter is what one draw adds.
void BM_DrawLongLineInAField(benchmark::State& state) {
  auto cache = GlyphCache::create();
  auto atlas = make_shape_atlas();
  ImGuiContext* im = ImGui::CreateContext(atlas.get());
  configure_imgui_io(ImGui::GetIO());
  ImGui::GetIO().DisplaySize = ImVec2(800, 600);
  ImGui::GetIO().DeltaTime = 1.0f / 60;
  cache->begin_frame(std::chrono::seconds(10));
  std::string line;
  while (line.size() < size_t(state.range(0))) line += "Lorem-ipsum_dolor.sit,amet;";
  line.resize(size_t(state.range(0)));
  auto galley = std::make_shared<const Galley>(layout(cache->fonts(), LayoutJob{line, FontId::proportional(14), Color32::BLACK}));
  const ShapeList shapes{{Rect::from_min_size({0, 0}, {400, 40}), Layer::Middle, TextShape{{10, 10}, galley, Color32::BLACK}}};
  int vertices = 0;
  for (auto _ : state) {
    ImGui::NewFrame();
    ImDrawList& dl = *ImGui::GetBackgroundDrawList();
    const int before = dl.VtxBuffer.Size;
    draw_shapes(shapes, dl, *cache, {800, 600});
    vertices = dl.VtxBuffer.Size - before;
    ImGui::EndFrame();
  }
  state.counters["vertices"] = double(vertices);
  ImGui::DestroyContext(im);
}
BENCHMARK(BM_DrawLongLineInAField)->Arg(20000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace
