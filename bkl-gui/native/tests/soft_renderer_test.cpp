#include "bkl_gui_native/soft_renderer.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "bkl_gui_native/draw.hpp"
#include "bkl_gui_native/glyph_cache.hpp"

namespace bkl_gui::native {
namespace {

constexpr int W = 64, H = 48;

// Draws with the real ImGui tessellation into a W x H image and returns its pixels.
struct Canvas {
  std::unique_ptr<ImFontAtlas> atlas = make_shape_atlas();
  SoftRenderer renderer{};
  std::vector<GlyphPage> pages{};
  ImGuiContext* ctx{nullptr};

  Canvas() {
    renderer.upload_shape_atlas(*atlas);
    ctx = ImGui::CreateContext(atlas.get());
    ImGui::GetIO().DisplaySize = ImVec2(float(W), float(H));
    ImGui::GetIO().IniFilename = nullptr;
  }
  ~Canvas() { ImGui::DestroyContext(ctx); }

  std::vector<uint32_t> draw(const std::function<void(ImDrawList&)>& fn) { return draw(fn, pages); }
  std::vector<uint32_t> draw(const std::function<void(ImDrawList&)>& fn, const std::vector<GlyphPage>& from) {
    ImGui::SetCurrentContext(ctx);
    ImGui::NewFrame();
    fn(*ImGui::GetBackgroundDrawList());
    ImGui::Render();
    std::vector<uint32_t> px(size_t(W) * H, 0xDEADBEEF);
    renderer.render(*ImGui::GetDrawData(), from, PixelTarget{px.data(), W, H, W});
    return px;
  }
};

uint32_t at(const std::vector<uint32_t>& px, int x, int y) { return px[size_t(y) * W + size_t(x)]; }

TEST(SoftRenderer, OpaqueRectanglesFillExactlyTheirPixelsAndTheRestIsClearedTransparent) {
  Canvas c;
  auto px = c.draw([](ImDrawList& dl) { dl.AddRectFilled({10, 5}, {20, 15}, IM_COL32(0x12, 0x34, 0x56, 0xFF)); });
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const bool in = x >= 10 && x < 20 && y >= 5 && y < 15;
      ASSERT_EQ(at(px, x, y), in ? 0xFF123456u : 0u) << x << "," << y;
    }
  }
}

// The circle's inside is a fan of triangles whose shared edges cross pixel centres: a pixel on
// a shared edge drawn twice (darker) or not at all (a hole) shows as a seam in a translucent fill.
TEST(SoftRenderer, TranslucentFillsHaveNoSeamsWhereTrianglesMeet) {
  Canvas c;
  auto px = c.draw([](ImDrawList& dl) {
    dl.Flags &= ~ImDrawListFlags_AntiAliasedFill;
    dl.AddCircleFilled({32, 24}, 20, IM_COL32(200, 100, 0, 128), 24);
    dl.AddRectFilled({2, 2}, {9, 9}, IM_COL32(200, 100, 0, 128), 3.0f);
  });
  // Premultiplied over transparent black: the colour weighted by alpha.
  const uint32_t want = at(px, 32, 24);
  EXPECT_EQ(want >> 24, 128u);
  EXPECT_EQ((want >> 16) & 0xFF, 100u);
  for (int y = 8; y < 41; ++y) {
    for (int x = 16; x < 49; ++x) {
      const float dx = float(x) + 0.5f - 32, dy = float(y) + 0.5f - 24;
      if (dx * dx + dy * dy < 17 * 17) {
        ASSERT_EQ(at(px, x, y), want) << x << "," << y;
      }
    }
  }
  for (int y = 4; y < 7; ++y) {
    for (int x = 4; x < 7; ++x) {
      ASSERT_EQ(at(px, x, y), want) << x << "," << y;
    }
  }
}

TEST(SoftRenderer, ColourBlendsOverWhatIsThereAndAlphaAccumulates) {
  Canvas c;
  auto px = c.draw([](ImDrawList& dl) {
    dl.AddRectFilled({0, 0}, {8, 8}, IM_COL32(0, 0, 255, 255));
    dl.AddRectFilled({4, 0}, {12, 8}, IM_COL32(255, 0, 0, 128));
  });
  EXPECT_EQ(at(px, 2, 2), 0xFF0000FFu);
  const uint32_t over = at(px, 6, 2);
  EXPECT_EQ(over >> 24, 255u);
  EXPECT_NEAR(double((over >> 16) & 0xFF), 128, 1);
  EXPECT_NEAR(double(over & 0xFF), 127, 1);
  EXPECT_EQ(at(px, 10, 2), (128u << 24) | (128u << 16));
}

TEST(SoftRenderer, ClipRectanglesCutShapes) {
  Canvas c;
  auto px = c.draw([](ImDrawList& dl) {
    dl.PushClipRect({5, 5}, {10, 7}, false);
    dl.AddCircleFilled({8, 8}, 30, IM_COL32(255, 255, 255, 255));
    dl.PopClipRect();
  });
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const bool in = x >= 5 && x < 10 && y >= 5 && y < 7;
      ASSERT_EQ(at(px, x, y) != 0, in) << x << "," << y;
    }
  }
}

// A glyph drawn one texel to one pixel must keep its coverage exactly, or text blurs.
TEST(SoftRenderer, GlyphQuadsAtWholePixelsCopyTheirCoverage) {
  Canvas c;
  GlyphPage& page = c.pages.emplace_back();
  c.renderer.make_page_texture(page);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 3; ++x) page.pixels[size_t(y + 10) * PAGE_SIZE + size_t(x + 20)] = uint8_t(20 * (y * 3 + x) + 15);
  }
  const float u0 = 20.0f / PAGE_SIZE, v0 = 10.0f / PAGE_SIZE, u1 = 23.0f / PAGE_SIZE, v1 = 14.0f / PAGE_SIZE;
  auto px = c.draw([&](ImDrawList& dl) {
    dl.PushTextureID(reinterpret_cast<ImTextureID>(uintptr_t(page.texture)));
    dl.PrimReserve(6, 4);
    dl.PrimRectUV({30, 30}, {33, 34}, {u0, v0}, {u1, v1}, IM_COL32(255, 255, 255, 255));
    dl.PopTextureID();
  });
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(at(px, 30 + x, 30 + y) >> 24, uint32_t(20 * (y * 3 + x) + 15)) << x << "," << y;
    }
  }
  EXPECT_EQ(at(px, 33, 30), 0u);
}

// Images go through the painter's shape with their own pixels: straight alpha is premultiplied,
// a half-faded painter halves every channel, and the pixels are shared, not copied.
TEST(SoftRenderer, ImagesDrawTheirPixelsScaledAndFaded) {
  Canvas c;
  auto glyphs = GlyphCache::create();
  auto pixels = std::make_shared<std::vector<uint8_t>>(std::vector<uint8_t>{
      255, 0, 0, 255, /**/ 0, 0, 255, 128,  //
      0, 255, 0, 255, /**/ 0, 0, 0, 0});
  ShapeList shapes;
  Painter p{&shapes};
  p.image(Rect::from_min_size({4, 4}, {2, 2}), pixels, pixels->data(), 2, 2, false);
  Painter faded = p;
  faded.set_opacity(0.5f);
  faded.image(Rect::from_min_size({10, 4}, {4, 4}), pixels, pixels->data(), 2, 2, false);
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_EQ(pixels.use_count(), 3);
  auto px = c.draw([&](ImDrawList& dl) { draw_shapes(shapes, dl, *glyphs, {float(W), float(H)}); });
  EXPECT_EQ(at(px, 4, 4), 0xFFFF0000u);
  EXPECT_EQ(at(px, 5, 4), (128u << 24) | 128u);
  EXPECT_EQ(at(px, 4, 5), 0xFF00FF00u);
  EXPECT_EQ(at(px, 5, 5), 0u);
  // Scaled up two times: the corner texel, at half strength.
  const uint32_t corner = at(px, 10, 4);
  EXPECT_NEAR(double(corner >> 24), 128, 1);
  EXPECT_NEAR(double((corner >> 16) & 0xFF), 128, 1);
}

// The calendar and repeat markers that due dates add to titles, in black 13-point text: they
// show in their own colours about a letter's height, not as grey boxes.
TEST(SoftRenderer, TaskMarkersInTextDrawInTheirOwnColours) {
  Canvas c;
  auto glyphs = GlyphCache::create();
  glyphs->set_page_added([&](GlyphPage& p) { c.renderer.make_page_texture(p); });
  glyphs->begin_frame(std::chrono::seconds(10));
  for (const char* marker : {"\U0001F4C5", "\U0001F501"}) {
    SCOPED_TRACE(marker);
    auto g = std::make_shared<const Galley>(
        layout(glyphs->fonts(), LayoutJob{marker, FontId::proportional(13), Color32::BLACK}));
    auto px = c.draw(
        [&](ImDrawList& dl) {
          draw_shapes({{Rect::everything(), Layer::Middle, TextShape{{4, 4}, g, Color32::BLACK}}}, dl, *glyphs,
                      {float(W), float(H)});
        },
        glyphs->pages());
    int hued = 0, x0 = W, y0 = H, x1 = -1, y1 = -1;
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        const uint32_t p = at(px, x, y);
        if ((p >> 24) < 128) continue;
        const int r = int((p >> 16) & 0xFF), gr = int((p >> 8) & 0xFF), b = int(p & 0xFF);
        hued += std::max({r, gr, b}) - std::min({r, gr, b}) > 60;
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
    }
    EXPECT_GT(hued, 10);
    EXPECT_GE(x1 - x0 + 1, 9);
    EXPECT_LE(x1 - x0 + 1, 16);
    EXPECT_LE(y1 - y0 + 1, 16);
  }
}

}  // namespace
}  // namespace bkl_gui::native
