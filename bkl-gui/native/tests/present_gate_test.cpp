/*
 * Tests two gates on presenting a frame. should_present decides from the last shown digest, the
 * new digest and the flags, and frame_digest hashes an ImGui frame's draw data together with the
 * window image's address and size. The digest fixture makes a fresh ImGui context for each test
 * and renders one background draw list per call, so each case below differs from the base frame in
 * one input.
 */
#include "bkl_gui_native/present_gate.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>

#include "bkl_gui/painter.hpp"

namespace bkl_gui::native {
namespace {

TEST(PresentGate, UnchangedFramesAreSkippedUnlessSomethingForcesThem) {
  struct Case {
    const char* what;
    std::optional<uint64_t> shown;
    uint64_t digest;
    PresentFlags flags;
    bool want;
  };
  // A shown value of nullopt means nothing has been presented yet. The case with digest 0 checks
  // that no digest value is mistaken for that.
  const Case cases[] = {
      {"first paint", std::nullopt, 7, {}, true},
      {"first paint of an empty digest", std::nullopt, 0, {}, true},
      {"unchanged", 7, 7, {}, false},
      {"changed", 7, 8, {}, true},
      {"unchanged but exposed", 7, 7, {.exposed = true}, true},
      {"unchanged but glyph pages changed", 7, 7, {.textures_changed = true}, true},
      {"changed and exposed", 7, 8, {.exposed = true, .textures_changed = true}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(should_present(c.shown, c.digest, c.flags), c.want) << c.what;
}

// One ImGui frame drawn by `draw` into a 200x100 display; returns its digest.
class DigestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // No imgui.ini in the folder the test runs from.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(200, 100);
    io.DeltaTime = 1.0f / 60.0f;
    // Asking for the atlas pixels builds the font atlas, which NewFrame needs; the pixels
    // themselves are not used.
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsAlpha8(&px, &w, &h);
  }
  void TearDown() override { ImGui::DestroyContext(ctx_); }

  // Each call is a whole ImGui frame. The image defaults to the fixture's image_, so an unchanged
  // window image is the same address on every call, and cases pass another address or size to
  // change it.
  template <class Draw>
  uint64_t digest(Draw draw, const void* image = nullptr, int w = 200, int h = 100) {
    ImGui::NewFrame();
    draw(*ImGui::GetBackgroundDrawList());
    ImGui::Render();
    return frame_digest(*ImGui::GetDrawData(), image ? image : &image_, w, h);
  }

  ImGuiContext* ctx_{nullptr};
  // Only its address is used, standing for the window image given to frame_digest.
  int image_{0};
};

TEST_F(DigestTest, FollowsEverythingThatChangesThePixels) {
  // Builds a draw function for one filled rectangle inside a clip rectangle, optionally under a
  // texture id. Each case then changes one argument from the base call.
  auto rect = [](ImU32 col, float x1 = 50, ImTextureID tex = nullptr, ImVec4 clip = {0, 0, 200, 100}) {
    return [=](ImDrawList& dl) {
      dl.PushClipRect({clip.x, clip.y}, {clip.z, clip.w}, false);
      if (tex) dl.PushTextureID(tex);
      dl.AddRectFilled({10, 10}, {x1, 40}, col);
      if (tex) dl.PopTextureID();
      dl.PopClipRect();
    };
  };
  const uint64_t base = digest(rect(0xff0000ff));
  EXPECT_EQ(digest(rect(0xff0000ff)), base) << "the same frame twice";
  struct Case {
    const char* what;
    uint64_t d;
  };
  // A second local whose address differs from image_, standing for a remade window image.
  int other_image = 0;
  const Case changed[] = {
      {"colour", digest(rect(0xff00ff00))},
      {"geometry", digest(rect(0xff0000ff, 51))},
      {"clip", digest(rect(0xff0000ff, 50, nullptr, {0, 0, 100, 100}))},
      {"texture", digest(rect(0xff0000ff, 50, reinterpret_cast<ImTextureID>(uintptr_t(42))))},
      {"nothing drawn", digest([](ImDrawList&) {})},
      {"window image remade", digest(rect(0xff0000ff), &other_image)},
      {"window image size", digest(rect(0xff0000ff), &image_, 201, 100)},
  };
  for (const Case& c : changed) EXPECT_NE(c.d, base) << c.what;
}

// Image shapes are new every frame (their texture id is the shape's address), so the same pixels
// must give the same digest and different pixels a different one.
TEST_F(DigestTest, ImagesCountByTheirPixelsNotTheirShape) {
  auto pixels = std::make_shared<std::vector<uint8_t>>(4 * 4 * 4, uint8_t{0x80});
  // The pixels are shared between calls and only their first byte changes, so two calls with the
  // same corner have equal pixels but separate shapes.
  auto image_frame = [&](uint8_t corner) {
    (*pixels)[0] = corner;
    auto shape = std::make_unique<ImageShape>();
    shape->owner = pixels;
    shape->rgba = pixels->data();
    shape->width = shape->height = 4;
    // The id is the shape's address with its low bit set. A new shape on each call can sit at a
    // different address, and the digest must not follow that.
    const auto tex = reinterpret_cast<ImTextureID>(reinterpret_cast<uintptr_t>(shape.get()) | 1u);
    return digest([&](ImDrawList& dl) { dl.AddImage(tex, {0, 0}, {4, 4}); });
  };
  const uint64_t a = image_frame(0x80);
  EXPECT_EQ(image_frame(0x80), a);
  EXPECT_NE(image_frame(0x81), a);
}

}  // namespace
}  // namespace bkl_gui::native
