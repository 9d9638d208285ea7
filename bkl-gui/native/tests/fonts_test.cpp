#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>

#include "bkl_gui_native/draw.hpp"
#include "bkl_gui_native/glyph_cache.hpp"

namespace bkl_gui::native {
namespace {

// The glyph cache needs no display, only the font packages.
struct GlyphCacheFixture : ::testing::Test {
  std::unique_ptr<GlyphCache> cache = GlyphCache::create();
  void SetUp() override { cache->begin_frame(std::chrono::seconds(10)); }

  // Ink pixels inside a drawn glyph's rectangle on its page (any opacity on a colour page).
  int ink(const DrawnGlyph& d) {
    if (d.page < 0) return 0;
    const GlyphPage& p = cache->pages()[size_t(d.page)];
    const size_t bytes = p.colour ? 4 : 1, alpha = p.colour ? 3 : 0;
    int n = 0;
    for (int y = int(d.v0 * float(p.size)); y < int(d.v1 * float(p.size)); ++y) {
      for (int x = int(d.u0 * float(p.size)); x < int(d.u1 * float(p.size)); ++x) {
        n += p.pixels[(size_t(y) * size_t(p.size) + size_t(x)) * bytes + alpha] > 0;
      }
    }
    return n;
  }
};

TEST_F(GlyphCacheFixture, EveryScriptDrawsFromAFaceOfTheChain) {
  // Latin from Inter, Chinese from Noto CJK, a key cap from the symbol faces, the two task
  // markers above U+FFFF from the emoji face, in every family.
  const char32_t chars[] = {U'A', U'你', 0x2318, 0x1F4C5, 0x1F501};
  const FontId fonts[] = {FontId::proportional(14), FontId::monospace(12), FontId{13, FontFamily::named("bkl-bold")}};
  for (const FontId& f : fonts) {
    for (char32_t cp : chars) {
      SCOPED_TRACE(testing::Message() << "U+" << std::hex << uint32_t(cp) << " family " << int(f.family.kind));
      DrawnGlyph d = cache->glyph(f, cp);
      EXPECT_GT(ink(d), 4);
      EXPECT_GT(cache->advance(f, cp), 3);
    }
  }
  Fonts m = cache->fonts();
  // Inter is proportional, DejaVu Sans Mono is not; invisible format characters take no room.
  EXPECT_LT(m.advance(FontId::proportional(14), U'i'), m.advance(FontId::proportional(14), U'W'));
  EXPECT_EQ(m.advance(FontId::monospace(12), U'i'), m.advance(FontId::monospace(12), U'W'));
  EXPECT_EQ(m.advance(FontId::proportional(14), 0x2068), 0);
  EXPECT_EQ(cache->glyph(FontId::proportional(14), 0x2068).page, -1);
  EXPECT_EQ(cache->glyph(FontId::proportional(14), U' ').page, -1);
  // A character no face has draws as the replacement character, with its advance.
  EXPECT_GT(ink(cache->glyph(FontId::proportional(14), 0x10FFFD)), 4);
  EXPECT_EQ(m.advance(FontId::proportional(14), 0x10FFFD), m.advance(FontId::proportional(14), 0xFFFD));
}

TEST_F(GlyphCacheFixture, AnUnseenCharacterIsDrawnAtOnceAndOnlyItsRectangleIsUploaded) {
  const FontId body = FontId::proportional(14);
  for (char32_t cp : U"Sticky note 便签") cache->glyph(body, cp);
  for (GlyphPage& p : cache->pages()) p.clear_dirty();  // as after an upload
  // U+9F98 is far outside the common Chinese set.
  layout(cache->fonts(), LayoutJob{"\u9F98", body, Color32::BLACK});
  ASSERT_FALSE(cache->pages()[0].dirty()) << "layout measures; it does not rasterise";
  DrawnGlyph d = cache->glyph(body, 0x9F98);
  EXPECT_GT(ink(d), 20);
  const GlyphPage& p = cache->pages()[size_t(d.page)];
  ASSERT_TRUE(p.dirty());
  EXPECT_EQ(p.dirty_x0, int(d.u0 * PAGE_SIZE));
  EXPECT_EQ(p.dirty_y0, int(d.v0 * PAGE_SIZE));
  EXPECT_LE((p.dirty_x1 - p.dirty_x0) * (p.dirty_y1 - p.dirty_y0), 20 * 20);
  // Drawing it again rasterises nothing.
  size_t before = cache->stats().rasterised;
  EXPECT_EQ(cache->glyph(body, 0x9F98).u0, d.u0);
  EXPECT_EQ(cache->stats().rasterised, before);
}

TEST(GlyphCacheFiles, EachFileIsMappedOnceForEverySizeAndFamily) {
  auto cache = GlyphCache::create();
  cache->begin_frame(std::chrono::seconds(10));
  for (float size : {11.0f, 12.0f, 13.0f, 14.0f, 15.5f, 18.0f, 30.0f}) {
    for (const FontFamily& fam : {FontFamily::proportional(), FontFamily::monospace(), FontFamily::named("bkl-bold")}) {
      for (char32_t cp : U"A你\U0001F4C5") cache->glyph(FontId{size, fam}, cp);
    }
  }
  // Seven files, the Chinese and emoji faces shared by the three families; the calendar on the
  // one colour page.
  EXPECT_EQ(cache->faces().mapped_files(), 7u);
  EXPECT_EQ(cache->faces().open_faces(), 7u);
  ASSERT_EQ(cache->pages().size(), 2u);
  EXPECT_NE(cache->pages()[0].colour, cache->pages()[1].colour);

  // Two faces of one collection file share its mapping.
  FontFiles files;
  files.sans = {files.cjk.path, 3};
  auto shared = GlyphCache::create(files);
  EXPECT_EQ(shared->faces().mapped_files(), 6u);
  EXPECT_EQ(shared->faces().open_faces(), 7u);
}

TEST_F(GlyphCacheFixture, MergedFacesDrawAtTheFirstFacesEmOnOneBaseline) {
  const FontId big = FontId::proportional(40);
  const FontMetrics m = cache->metrics(big);
  EXPECT_EQ(m.row_height, 40);
  // Inter's line box is 1.21 em: a 40-point row draws a 33-pixel em.
  const float em = 40.0f * 2048 / (1984 + 494);
  DrawnGlyph han = cache->glyph(big, U'你');
  DrawnGlyph x = cache->glyph(big, U'x');
  // An ideograph fills most of the em; sized by its own (taller) line box it would be near 24 px.
  EXPECT_GT(han.y1 - han.y0, 0.8f * em);
  EXPECT_LE(han.y1 - han.y0, 1.0f * em);
  EXPECT_NEAR(x.y1, m.ascent, 1.5f);
  EXPECT_NEAR(han.y1, m.ascent + 0.12f * em, 3.0f);
  EXPECT_NEAR(cache->advance(big, U'你'), em, 1.0f);
}

TEST_F(GlyphCacheFixture, PastTheBudgetGlyphsWaitForTheNextFrame) {
  const FontId body = FontId::proportional(14);
  cache->begin_frame(std::chrono::microseconds(0));
  EXPECT_EQ(cache->glyph(body, U'龘').page, -1);
  EXPECT_TRUE(cache->wants_another_frame());
  EXPECT_EQ(cache->stats().deferred, 1u);
  cache->begin_frame();
  EXPECT_GE(cache->glyph(body, U'龘').page, 0);
  EXPECT_FALSE(cache->wants_another_frame());
}

TEST_F(GlyphCacheFixture, FullPagesOpenNewOnesAndTooManyAreDroppedBetweenFrames) {
  uint64_t next_texture = 100;
  cache->set_page_added([&](GlyphPage& p) { p.texture = next_texture++; });
  const FontId huge = FontId::proportional(220);  // about 40 ideographs to a page
  for (char32_t cp = 0x4E00; cp < 0x4E00 + 100; ++cp) cache->glyph(huge, cp);
  ASSERT_GE(cache->pages().size(), 2u);
  EXPECT_EQ(cache->pages()[1].texture, 101u);
  EXPECT_TRUE(cache->trim(16).empty());
  std::vector<uint64_t> dropped = cache->trim(1);
  EXPECT_EQ(dropped.size(), size_t(next_texture - 100));
  EXPECT_TRUE(cache->pages().empty());
  // Glyphs come back on a fresh page as they are drawn.
  DrawnGlyph d = cache->glyph(huge, 0x4E00);
  EXPECT_EQ(d.page, 0);
  EXPECT_GT(ink(d), 100);
}

TEST_F(GlyphCacheFixture, ShapesBecomeDrawCommands) {
  auto atlas = make_shape_atlas();
  ImGuiContext* im = ImGui::CreateContext(atlas.get());
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(400, 300);
  io.DeltaTime = 1.0f / 60;
  ImGui::NewFrame();
  ImDrawList& dl = *ImGui::GetBackgroundDrawList();
  Fonts f = cache->fonts();
  auto vertices = [&](ShapeList shapes) {
    int before = dl.VtxBuffer.Size;
    draw_shapes(shapes, dl, *cache, {400, 300});
    return dl.VtxBuffer.Size - before;
  };
  const Rect screen = Rect::everything();
  // Text: four vertices per glyph with ink; the zero-width character and the space draw nothing.
  auto g = std::make_shared<const Galley>(layout(f, LayoutJob{"ab\u2068 c", FontId::proportional(14), Color32::BLACK}));
  EXPECT_EQ(vertices({{screen, Layer::Middle, TextShape{{10, 10}, g, Color32::BLACK}}}), 12);
  // Rows far outside the clip are not drawn at all.
  EXPECT_EQ(vertices({{Rect::from_min_size({0, 200}, {400, 100}), Layer::Middle, TextShape{{10, 10}, g, Color32::BLACK}}}), 0);
  // A rounded corner needs more vertices than a square one.
  Rect r = Rect::from_min_size({10, 10}, {100, 50});
  int square = vertices({{screen, Layer::Middle, RectShape{r, {}, Color32::WHITE, {}, StrokeKind::Inside}}});
  int rounded = vertices({{screen, Layer::Middle, RectShape{r, CornerRadius{12, 0, 0, 0}, Color32::WHITE, {}, StrokeKind::Inside}}});
  EXPECT_GT(rounded, square);
  // Premultiplied colours reach ImGui with straight alpha.
  int from = dl.VtxBuffer.Size;
  vertices({{screen, Layer::Middle, RectShape{r, {}, Color32::from_rgba_premultiplied(100, 0, 0, 128), {}, StrokeKind::Inside}}});
  ASSERT_GT(dl.VtxBuffer.Size, from);
  ImU32 col = dl.VtxBuffer[from].col;
  EXPECT_EQ(col & 0xFF, 199u);          // red, 100 * 255 / 128 rounded
  EXPECT_EQ((col >> 24) & 0xFF, 128u);  // alpha
  // Shapes clipped away entirely add nothing.
  EXPECT_EQ(vertices({{Rect::from_min_size({500, 500}, {10, 10}), Layer::Middle,
                       RectShape{r, {}, Color32::WHITE, {}, StrokeKind::Inside}}}),
            0);
  ImGui::EndFrame();
  ImGui::DestroyContext(im);
}

// Text of any length: a single line of 20,000 glyphs draws only the glyphs in view, and a window
// whose text in view needs more than 65536 vertices is drawn in runs of 16-bit indices that
// each stay below the limit (without that, ImGui's index assertion aborts the program).
TEST_F(GlyphCacheFixture, LongTextDrawsWhatIsInViewAndLargeListsInParts) {
  auto atlas = make_shape_atlas();
  ImGuiContext* im = ImGui::CreateContext(atlas.get());
  ImGuiIO& io = ImGui::GetIO();
  configure_imgui_io(io);
  io.DisplaySize = ImVec2(4000, 4000);
  io.DeltaTime = 1.0f / 60;
  ImGui::NewFrame();
  ImDrawList& dl = *ImGui::GetBackgroundDrawList();
  Fonts f = cache->fonts();
  const std::string line(20000, 'm');
  auto one_line = std::make_shared<const Galley>(layout(f, LayoutJob{line, FontId::proportional(14), Color32::BLACK}));
  ASSERT_EQ(one_line->rows.size(), 1u);
  int before = dl.VtxBuffer.Size;
  draw_shapes({{Rect::from_min_size({0, 0}, {400, 40}), Layer::Middle, TextShape{{10, 10}, one_line, Color32::BLACK}}}, dl,
              *cache, {4000, 4000});
  const int drawn = dl.VtxBuffer.Size - before;
  EXPECT_GT(drawn, 0);
  EXPECT_LT(drawn, 4 * 60);  // a 400-point field shows a few dozen of them
  // Scrolled far to the left, the end of the line is what shows.
  before = dl.VtxBuffer.Size;
  draw_shapes({{Rect::from_min_size({0, 0}, {400, 40}), Layer::Middle,
                TextShape{{400 - one_line->size.x, 10}, one_line, Color32::BLACK}}},
              dl, *cache, {4000, 4000});
  EXPECT_GT(dl.VtxBuffer.Size - before, 0);
  EXPECT_LT(dl.VtxBuffer.Size - before, 4 * 60);
  // A screen full of small text: well over 65536 vertices in one window's list.
  std::string page;
  for (int r = 0; r < 320; ++r) page += std::string(500, 'i') + "\n";
  auto full = std::make_shared<const Galley>(layout(f, LayoutJob{page, FontId::proportional(9), Color32::BLACK}));
  before = dl.VtxBuffer.Size;
  draw_shapes({{Rect::from_min_size({0, 0}, {4000, 4000}), Layer::Middle, TextShape{{0, 0}, full, Color32::BLACK}}}, dl,
              *cache, {4000, 4000});
  ASSERT_GT(dl.VtxBuffer.Size - before, 70000);
  ImGui::Render();
  const ImDrawData& data = *ImGui::GetDrawData();
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList* list = data.CmdLists[n];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      for (unsigned i = 0; i < cmd.ElemCount; ++i) {
        ASSERT_LT(cmd.VtxOffset + list->IdxBuffer[int(cmd.IdxOffset + i)], unsigned(list->VtxBuffer.Size));
      }
    }
    // The last index names the last vertex: no index wrapped round to an earlier glyph.
    if (list == &dl && !list->CmdBuffer.empty()) {
      const ImDrawCmd& last = list->CmdBuffer.back();
      ASSERT_GT(last.ElemCount, 0u);
      EXPECT_EQ(last.VtxOffset + list->IdxBuffer[int(last.IdxOffset + last.ElemCount - 1)],
                unsigned(list->VtxBuffer.Size - 1));
    }
  }
  ImGui::DestroyContext(im);
}

// The markers due dates and repeats add to titles, at the sizes titles use: pictures in their
// own colours about an em across, packed on colour pages apart from the coverage glyphs.
TEST_F(GlyphCacheFixture, TaskMarkersDrawAsColourPicturesAboutAnEmAcross) {
  for (float size : {13.0f, 14.0f, 24.0f}) {
    const FontId font = FontId::proportional(size);
    const float em = cache->faces().size_of(Chain::Proportional, size).em;
    for (char32_t cp : {char32_t(0x1F4C5), char32_t(0x1F501)}) {
      SCOPED_TRACE(testing::Message() << "U+" << std::hex << uint32_t(cp) << " at " << std::dec << size);
      const DrawnGlyph d = cache->glyph(font, cp);
      ASSERT_GE(d.page, 0);
      EXPECT_TRUE(d.colour);
      const GlyphPage& p = cache->pages()[size_t(d.page)];
      ASSERT_TRUE(p.colour);
      EXPECT_GT(d.x1 - d.x0, 0.8f * em);
      EXPECT_LT(d.y1 - d.y0, 1.5f * em);
      // Distinct hues: a picture, not a grey silhouette.
      int hued = 0;
      for (int y = int(d.v0 * float(p.size)); y < int(d.v1 * float(p.size)); ++y) {
        for (int x = int(d.u0 * float(p.size)); x < int(d.u1 * float(p.size)); ++x) {
          const unsigned char* px = &p.pixels[(size_t(y) * size_t(p.size) + size_t(x)) * 4];
          hued += std::max({px[0], px[1], px[2]}) - std::min({px[0], px[1], px[2]}) > 60;
        }
      }
      EXPECT_GT(hued, 4);
      EXPECT_NEAR(cache->advance(font, cp), d.x1 - d.x0, 2.0f);
    }
  }
  // The coverage glyphs stay on their own page.
  EXPECT_FALSE(cache->pages()[size_t(cache->glyph(FontId::proportional(13), U'A').page)].colour);
}

TEST(GlyphCacheWithoutFiles, MissingFontFilesDegradeToMeasuredBlankText) {
  FontFiles none;
  for (FaceFile* f : {&none.regular, &none.semibold, &none.cjk, &none.sans, &none.mono, &none.symbols, &none.emoji}) {
    f->path = "/nonexistent/font.otf";
  }
  auto cache = GlyphCache::create(none);
  cache->begin_frame();
  EXPECT_EQ(cache->faces().mapped_files(), 0u);
  EXPECT_FALSE(cache->can_draw(FontId::proportional(14)));
  Galley g = layout(cache->fonts(), LayoutJob{"abc", FontId::proportional(14), Color32::BLACK});
  EXPECT_FLOAT_EQ(g.size.x, 21);
  EXPECT_EQ(cache->glyph(FontId::proportional(14), U'a').page, -1);
  EXPECT_TRUE(cache->pages().empty());
}

}  // namespace
}  // namespace bkl_gui::native
