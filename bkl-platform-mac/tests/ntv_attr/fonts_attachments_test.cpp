/*
 * Checks how the note view picks fonts and builds attachments: font requests mapped to faces, one
 * report line for each way loading the Inter faces can fail, the pixels of task boxes and the
 * rule, image scaling and caching, placeholders and a first-wins loader cell. Test images are
 * PNG-encoded in memory with stb, and drawn images are read back through a helper that counts rows
 * from the bottom. Image bytes come from the Env's loader callback, and env.images holds the
 * decoded images whose decode count the scaling test checks.
 */
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <filesystem>
#include <fstream>

#include "bkl_platform_mac/ntv/attr/attachments.hpp"
#include "bkl_platform_mac/ntv/attr/fonts.hpp"
#include "bkl_sys/text/text_layout.hpp"
#include "bkl_test/temp_dir.hpp"
#include "support.hpp"

using namespace bkl_platform_mac::ntv;
using namespace bkl_platform_mac::ntv::attr;
using bkl_sys::Rect;
using bkl_sys::Rgba;

namespace {

using test::THEME;

// Encodes a w by h RGBA image whose bytes are all 200, appending each chunk stb hands to the
// callback; only the size matters to the tests.
std::string png_of(int w, int h) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4, 200);
  std::string out;
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size); },
      &out, w, h, 4, px.data(), w * 4);
  return out;
}

// Rows are stored top first, so a y counted from the bottom maps to row pixel_height - 1 - y. For
// example, y 0 in a 41-row image reads row 40, and each pixel is four bytes in R, G, B, A order.
Rgba pixel(const bkl_sys::ImageRep& rep, int x, int y_from_bottom) {
  const int row = rep.pixel_height - 1 - y_from_bottom;
  const uint8_t* p = &rep.rgba[(static_cast<size_t>(row) * rep.pixel_width + x) * 4];
  return Rgba{p[0], p[1], p[2], p[3]};
}

// Theme colours are compared at full alpha because the drawn box outline and fill are opaque.
Rgba opaque(Rgba c) { return Rgba{c.r, c.g, c.b, 255}; }

using bkl_test::TempDir;

// Writes a file in the test's folder and answers its path.
std::string put_file(const TempDir& dir, const std::string& name, const std::string& bytes) {
  bkl_test::write_file(dir / name, bytes);
  return (dir / name).string();
}

}  // namespace

TEST(NtvFonts, RequestsMapToFaces) {
  Env inter = fixed_env();
  Env system = fixed_env();
  // Without Inter, proportional text falls back to the system face, while monospaced requests get
  // the monospaced face in both environments.
  system.inter_ok = false;
  struct Case {
    FontRequest req;
    const Env* env;
    std::string face;
  };
  const std::vector<Case> cases = {
      {{14, 0, false, false}, &inter, "Inter-Regular"},
      {{14, 1, false, false}, &inter, "Inter-SemiBold"},
      {{18, 2, false, false}, &inter, "Inter-SemiBold"},  // any heavier weight is the semibold face
      {{12.6, 0, true, false}, &inter, "monospaced"},
      {{12.6, 0, true, true}, &system, "monospaced"},
      {{16, 2, false, true}, &system, "system"},
  };
  for (const Case& c : cases) {
    bkl_sys::FontSpec f = ns_font(c.req, *c.env);
    EXPECT_EQ(face_name(f), c.face);
    EXPECT_EQ(f.size, c.req.size);
    EXPECT_EQ(f.weight_index, c.req.weight);
    EXPECT_EQ(f.oblique, c.req.oblique);  // monospaced text is sheared too
  }
  EXPECT_EQ(system_weight(0), 0.0);
  // The fallback face takes these system weights; index 2 lands only a little above index 1.
  EXPECT_EQ(system_weight(1), 0.3);
  EXPECT_EQ(system_weight(2), 0.4);
}

// Each failing step of loading the Inter faces has its own line, and names the face.
TEST(NtvFonts, InterLoadFailuresAreReported) {
  TempDir dir;
  const std::string regular = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";
  const std::string semibold = "/usr/share/fonts/opentype/inter/Inter-SemiBold.otf";
  const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  // The cases need real Inter and DejaVu files, so the test is skipped on machines without them.
  if (!std::filesystem::exists(regular) || !std::filesystem::exists(semibold) || !std::filesystem::exists(dejavu)) {
    GTEST_SKIP() << "fonts-inter or fonts-dejavu-core not installed";
  }
  struct Case {
    std::string regular, semibold, line;
    bool ok;
  };
  // Each case stops at a different step, with a message that names it. A missing file and an empty
  // one fail early, non-font bytes fail at building the font, and DejaVu registers but is not
  // found under the Inter name.
  const std::vector<Case> cases = {
      {regular, semibold, "[ntv] inter registered", true},
      {(dir.path / "missing.otf").string(), semibold, "[ntv] inter cfdata nil Inter-Regular", false},
      {regular, put_file(dir, "empty.otf", ""), "[ntv] inter provider nil Inter-SemiBold", false},
      {put_file(dir, "junk.otf", "not a font at all"), semibold, "[ntv] inter cgfont nil Inter-Regular", false},
      {dejavu, semibold, "[ntv] inter registered but fontWithName miss", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    InterLoad r = load_inter_faces(c.regular, c.semibold);
    EXPECT_EQ(r.ok, c.ok);
    // Each load prints exactly one stderr line; a failed load repeats it as a degrade line, while
    // a successful one adds none.
    EXPECT_EQ(r.stderr_lines, std::vector<std::string>{c.line});
    EXPECT_EQ(r.degrade_lines, c.ok ? std::vector<std::string>{} : std::vector<std::string>{c.line});
  }
}

TEST(NtvAttachments, TaskBoxes) {
  auto unchecked = task_box_attachment(false, THEME);
  auto checked = task_box_attachment(true, THEME);
  for (const auto& a : {unchecked, checked}) {
    // Both states share one geometry: bounds of 23 x 20.5 at y -5.25, drawn at twice that in
    // pixels (46 x 41). That makes 46 * 41 * 4 = 7544 bytes of premultiplied RGBA.
    EXPECT_EQ(a->bounds, (Rect{0, -5.25, 23, 20.5}));
    ASSERT_TRUE(a->image);
    EXPECT_EQ(a->image->pixel_width, 46);
    EXPECT_EQ(a->image->pixel_height, 41);
    EXPECT_EQ(a->image->rgba.size(), 7544u);
    EXPECT_EQ(a->image->size, (bkl_sys::Size{23, 20.5}));
    EXPECT_TRUE(a->image->premultiplied);
  }
  const bkl_sys::ImageRep& u = *unchecked->image;
  // The outline (x = 1.5 .. 28.5, y = 7 .. 34) in colour 1 made opaque; inside and outside clear.
  EXPECT_EQ(pixel(u, 1, 20), opaque(THEME[1]));
  EXPECT_EQ(pixel(u, 15, 7), opaque(THEME[1]));
  EXPECT_EQ(pixel(u, 15, 20).a, 0);
  EXPECT_EQ(pixel(u, 40, 20).a, 0);
  EXPECT_EQ(pixel(u, 15, 2).a, 0);
  const bkl_sys::ImageRep& c = *checked->image;
  // A filled box in colour 3, the check mark in colour 5 across it.
  EXPECT_EQ(pixel(c, 25, 10), opaque(THEME[3]));
  EXPECT_EQ(pixel(c, 12, 16), opaque(THEME[5]));
  EXPECT_EQ(pixel(c, 40, 20).a, 0);
}

// The rule is premultiplied colour 7 and spans whatever width the container has.
TEST(NtvAttachments, RuleFollowsTheContainerWidth) {
  NtvTheme theme = THEME;
  theme.colors[7] = Rgba{200, 100, 50, 128};
  auto rule = rule_attachment(theme);
  EXPECT_EQ(rule->class_name, "BklRuleAttachment");
  ASSERT_TRUE(rule->image);
  // The rule image is an 8 by 2 pixel strip, 64 bytes in all.
  EXPECT_EQ(rule->image->rgba.size(), 8u * 2 * 4);
  // Premultiplying scales 200, 100 and 50 by 128/255 to give 100, 50 and 25, and the alpha stays
  // at 128.
  EXPECT_EQ(pixel(*rule->image, 3, 1), (Rgba{100, 50, 25, 128}));
  // The bounds have zero width and height 1 at y -6; the width comes from layout, as the loop
  // below shows.
  EXPECT_EQ(rule->bounds, (Rect{0, -6, 0, 1}));

  // One object replacement character carries the rule and a 14-point font and is laid out at two
  // widths.
  bkl_sys::Attributes a{{std::string(bkl_sys::ATTR_ATTACHMENT), rule}, {std::string(bkl_sys::ATTR_FONT), bkl_sys::FontSpec{14}}};
  bkl_sys::AttributedString s(u"\uFFFC", a);
  for (double width : {300.0, 180.0}) {
    bkl_sys::LayoutParams params;
    params.container_width = width;
    auto layout = bkl_sys::TextLayout::build(s, params, bkl_sys::fixed_font_provider());
    ASSERT_FALSE(layout.lines().empty());
    const bkl_sys::LineDrawing line = layout.drawing(0);
    ASSERT_EQ(line.attachments.size(), 1u);
    EXPECT_EQ(line.attachments[0].rect.width, width);
    EXPECT_EQ(line.attachments[0].rect.height, 1);
  }
}

TEST(NtvAttachments, ImagesShrinkToTheContainer) {
  Env env = fixed_env();
  int calls = 0;
  const std::string wide = png_of(1000, 500);
  const std::string narrow = png_of(30, 60);
  // Counts every load and checks that each one is asked for note n1; unknown paths return nothing.
  env.loader = [&](std::string_view note, std::string_view path) -> std::optional<std::string> {
    ++calls;
    EXPECT_EQ(note, "n1");
    if (path == "assets/wide.png") return wide;
    if (path == "assets/narrow.png") return narrow;
    return std::nullopt;
  };
  auto a = image_attachment("assets/wide.png", "n1", env);
  EXPECT_EQ(a->class_name, "BklImageAttachment");
  ASSERT_TRUE(a->image);
  // The 1000 x 500 source is held as 760 x 380 pixels at the same 2:1 ratio, with default bounds
  // of 364 x 182.
  EXPECT_EQ(a->image->pixel_width, 760);
  EXPECT_EQ(a->image->pixel_height, 380);
  EXPECT_EQ(a->bounds, (Rect{0, 0, 364, 182}));
  struct Case {
    const bkl_sys::AttachmentPtr* att;
    double container;
    double w, h;
  };
  auto n = image_attachment("assets/narrow.png", "n1", env);
  // The wide image shrinks with the container, keeping 2:1, but never grows past 760 x 380. The 30
  // x 60 image keeps its size even in a 20-point container.
  const std::vector<Case> cases = {
      {&a, 300, 284, 142}, {&a, 2000, 760, 380}, {&a, 50, 40, 20}, {&n, 50, 30, 60}, {&n, 20, 30, 60},
  };
  for (const Case& c : cases) {
    bkl_sys::AttachmentPlacement p;
    p.container_width = c.container;
    Rect r = (*c.att)->layout_bounds(p);
    EXPECT_EQ(r, (Rect{0, 0, c.w, c.h})) << c.container;
  }
  // A second render reads the file again but does not decode it again.
  image_attachment("assets/wide.png", "n1", env);
  // Three loads in all (wide, narrow, wide again) but only two decodes, because the repeated wide
  // image comes out of env.images.
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(env.images->decodes(), 2u);
}

// A missing, empty or undecodable image, or no note, leaves a framed caption of 150 x 40.
TEST(NtvAttachments, MissingImagesGetAPlaceholder) {
  Env env = fixed_env();
  int calls = 0;
  env.loader = [&](std::string_view, std::string_view path) -> std::optional<std::string> {
    ++calls;
    if (path == "empty.png") return std::string();
    // Starts like a PNG but goes on with junk, 17 bytes in all, so it reaches the decoder and
    // cannot be decoded.
    if (path == "bad.png") return std::string("\x89PNG\r\n\x1a\n garbage", 17);
    return std::nullopt;
  };
  // An unknown path, an empty file and an undecodable file all give an attachment without an image
  // at 150 x 40, and they keep that size when laid out in a 300-point container.
  for (std::string path : {"assets/a.png", "empty.png", "bad.png"}) {
    auto a = image_attachment(path, "n", env);
    EXPECT_EQ(a->image, nullptr) << path;
    EXPECT_EQ(a->bounds, (Rect{0, 0, 150, 40}));
    EXPECT_EQ(a->layout_bounds({300, {}, {}, 0}), (Rect{0, 0, 150, 40}));
  }
  EXPECT_EQ(calls, 3);
  // With no note the loader is not called at all, so the count stays at three.
  image_attachment("assets/a.png", std::nullopt, env);
  EXPECT_EQ(calls, 3);

  EXPECT_EQ(placeholder_caption("assets/a.png"), "a.png");
  EXPECT_EQ(placeholder_caption("plain.png"), "plain.png");
  // The caption is the last path component; 26 letters plus .png are cut to the first 22 letters
  // and an ellipsis.
  EXPECT_EQ(placeholder_caption("assets/abcdefghijklmnopqrstuvwxyz.png"), "abcdefghijklmnopqrstuv\u2026");
  EXPECT_EQ(placeholder_caption("assets/\xE4\xB8\xAD\xE6\x96\x87\xE5\x9B\xBE\xE7\x89\x87.png"),
            "\xE4\xB8\xAD\xE6\x96\x87\xE5\x9B\xBE\xE7\x89\x87.png");
  // A name of exactly 22 characters stays uncut.
  EXPECT_EQ(placeholder_caption("a/" + std::string(22, 'x')), std::string(22, 'x'));
}

TEST(NtvAttachments, FirstAssetLoaderWins) {
  // The cell starts empty; set succeeds only the first time and returns false afterwards, leaving
  // the first loader in place.
  AssetLoaderCell cell;
  EXPECT_FALSE(cell.get());
  EXPECT_TRUE(cell.set([](std::string_view, std::string_view) { return std::optional<std::string>("first"); }));
  EXPECT_FALSE(cell.set([](std::string_view, std::string_view) { return std::optional<std::string>("second"); }));
  EXPECT_EQ(cell.get()("n", "p"), "first");
}
