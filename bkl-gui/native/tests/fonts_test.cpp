#include <gtest/gtest.h>
#include <imgui.h>

#include "draw.hpp"
#include "im_fonts.hpp"

namespace bkl_gui::native {
namespace {

// Building the atlas needs no display, only the font packages.
struct FontsFixture : ::testing::Test {
  static std::unique_ptr<ImFonts> shared;
  static void SetUpTestSuite() {
    shared = ImFonts::create();
    shared->build();
  }
  static void TearDownTestSuite() { shared.reset(); }
  ImFonts& fonts() { return *shared; }
};
std::unique_ptr<ImFonts> FontsFixture::shared;

TEST_F(FontsFixture, LatinChineseAndMonospaceAreBakedAtTheStart) {
  Fonts f = fonts().fonts();
  float scale = 0;
  ImFont* body = fonts().font_for(FontId::proportional(14), scale);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(scale, 1.0f);
  EXPECT_NE(body->FindGlyphNoFallback(ImWchar(U'A')), nullptr);
  EXPECT_NE(body->FindGlyphNoFallback(ImWchar(U'你')), nullptr);
  EXPECT_NE(body->FindGlyphNoFallback(ImWchar(0x2318)), nullptr);  // ⌘ from the symbol faces
  // Inter is proportional, DejaVu Sans Mono is not.
  EXPECT_LT(f.advance(FontId::proportional(14), U'i'), f.advance(FontId::proportional(14), U'W'));
  EXPECT_EQ(f.advance(FontId::monospace(12), U'i'), f.advance(FontId::monospace(12), U'W'));
  EXPECT_GT(f.advance(FontId{13, FontFamily::named("bkl-bold")}, U'W'), 0);
  EXPECT_FALSE(fonts().needs_rebuild());
  // Invisible format characters have no advance.
  EXPECT_EQ(f.advance(FontId::proportional(14), 0x2068), 0);
  EXPECT_EQ(fonts().atlas_char(0x2068), 0);
}

TEST_F(FontsFixture, MissingGlyphsAndCharactersAboveFfffAreAddedByARebuild) {
  Fonts f = fonts().fonts();
  const FontId body = FontId::proportional(14);
  // U+9F98 is outside the common Chinese set; U+1F4C5 and U+1F501 are the task markers.
  layout(f, LayoutJob{"\u9F98 \U0001F4C5 \U0001F501", body, Color32::BLACK});
  EXPECT_TRUE(fonts().needs_rebuild());
  fonts().build();
  EXPECT_FALSE(fonts().needs_rebuild());
  float scale = 0;
  ImFont* font = fonts().font_for(body, scale);
  EXPECT_NE(font->FindGlyphNoFallback(ImWchar(0x9F98)), nullptr);
  for (char32_t cp : {char32_t(0x1F4C5), char32_t(0x1F501)}) {
    uint16_t slot = fonts().atlas_char(cp);
    EXPECT_NE(slot, 0xFFFD);
    EXPECT_GE(slot, 0xE000);
    const ImFontGlyph* g = font->FindGlyphNoFallback(ImWchar(slot));
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->Visible);
    EXPECT_GT(g->AdvanceX, 8);
  }
  // Laying the same text out again asks for nothing more; a character no face has never
  // triggers a rebuild.
  layout(f, LayoutJob{"\u9F98 \U0001F4C5 \U0001F501 \U000E0100", body, Color32::BLACK});
  EXPECT_FALSE(fonts().needs_rebuild());
}

TEST_F(FontsFixture, UnbakedSizeDrawsScaledThenGetsItsOwnFont) {
  float scale = 0;
  ImFont* f = fonts().font_for(FontId::proportional(15), scale);
  ASSERT_NE(f, nullptr);
  EXPECT_NEAR(f->FontSize * scale, 15, 1e-3);
  EXPECT_TRUE(fonts().needs_rebuild());
  fonts().build();
  fonts().font_for(FontId::proportional(15), scale);
  EXPECT_EQ(scale, 1.0f);
}

TEST_F(FontsFixture, ShapesBecomeDrawCommands) {
  ImGuiContext* im = ImGui::CreateContext(fonts().atlas());
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(400, 300);
  io.DeltaTime = 1.0f / 60;
  ImGui::NewFrame();
  ImDrawList& dl = *ImGui::GetBackgroundDrawList();
  Fonts f = fonts().fonts();
  auto vertices = [&](ShapeList shapes) {
    int before = dl.VtxBuffer.Size;
    draw_shapes(shapes, dl, fonts(), {400, 300});
    return dl.VtxBuffer.Size - before;
  };
  const Rect screen = Rect::everything();
  // Text: four vertices per visible glyph; the zero-width character draws nothing.
  auto g = std::make_shared<const Galley>(layout(f, LayoutJob{"ab\u2068c", FontId::proportional(14), Color32::BLACK}));
  EXPECT_EQ(vertices({{screen, Layer::Middle, TextShape{{10, 10}, g, Color32::BLACK}}}), 12);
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

TEST(ImFontsWithoutFiles, MissingFontFilesDegradeToMeasuredBlankText) {
  FontFiles none;
  for (FaceFile* f : {&none.regular, &none.semibold, &none.cjk, &none.sans, &none.mono, &none.symbols}) {
    f->path = "/nonexistent/font.otf";
  }
  auto fonts = ImFonts::create(none);
  fonts->build();
  EXPECT_TRUE(fonts->atlas()->IsBuilt());
  float scale = 0;
  EXPECT_EQ(fonts->font_for(FontId::proportional(14), scale), nullptr);
  Galley g = layout(fonts->fonts(), LayoutJob{"abc", FontId::proportional(14), Color32::BLACK});
  EXPECT_FLOAT_EQ(g.size.x, 21);
}

}  // namespace
}  // namespace bkl_gui::native
