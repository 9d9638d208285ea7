/*
 * Times how fast a note window is drawn. A 2,000-line Markdown note is rendered into a text view,
 * which sits in a scroll view in a 300 x 420 window. Sticker does this setup once per benchmark;
 * each benchmark first loads the editor faces and skips when they are missing. Each iteration
 * draws the window with draw_window into a fresh ShapeList, using options built from the theme and
 * the faces. The three cases draw a frame that is already laid out, set the whole text again
 * before drawing, and insert one character before drawing.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "bkl_platform_mac/ntv/attr/render.hpp"
#include "bkl_platform_mac/ntv/kit/draw.hpp"
#include "bkl_platform_mac/ntv/kit/editor_draw.hpp"
#include "bkl_platform_mac/ntv/model/blocks.hpp"

namespace {

namespace ntv = bkl_platform_mac::ntv;

std::string frame_note() {
  const char* lines[] = {
      "# Weekly plan **important**",
      "Some *italic* text with `inline code` and ~~struck~~ words",
      "- [ ] buy milk \xF0\x9F\x93\x85",
      "- [x] call \xE5\xA6\x88\xE5\xA6\x88",
      "12. ordered item with **bold**",
      "> a quoted line",
      "---",
      "\xE4\xB8\xAD\xE6\x96\x87\xE5\x86\x85\xE5\xAE\xB9 ***both*** end",
  };
  std::string md;
  // The 8 must match the number of entries in lines; 2,000 lines give 250 copies of each.
  for (int i = 0; i < 2000; ++i) md += std::string(lines[i % 8]) + "\n";
  return md;
}

// A sticker of 300 x 420 points: a scroll view holding the text view of a 2,000-line note, laid
// out on the real faces, scrolled to its middle.
struct Sticker {
  ntv::attr::Env env;
  ntv::NtvTheme theme{};
  bkl_sys::WindowPtr window = bkl_sys::make_window("bkl-sticky-bench", bkl_sys::Rect{0, 0, 300, 420});
  std::unique_ptr<bkl_sys::TextView> tv;
  bkl_sys::ViewPtr scroll = bkl_sys::make_scroll_view(bkl_sys::Rect{0, 0, 300, 420});

  explicit Sticker(ntv::attr::Env e) : env(std::move(e)) {
    for (size_t i = 0; i < theme.colors.size(); ++i) theme.colors[i] = {uint8_t(20 * i), 80, 120, 255};
    tv = std::make_unique<bkl_sys::TextView>(env.fonts, bkl_sys::Rect{0, 0, 300, 420});
    // A 16 x 12 inset with no line padding places the text 12 pt below the view's top and 12 pt
    // above its bottom.
    tv->set_text_container_inset({16, 12});
    tv->set_line_fragment_padding(0);
    bkl_sys::set_document_view(*scroll, tv->view());
    bkl_sys::add_subview(*window->content_view, scroll);
    tv->set_attributed_string(ntv::attr::render_blocks("b", ntv::model::blocks::blocks(frame_note()), theme, env).text);
    // The window is key and the text view is first responder, the state of a sticker being edited.
    window->key = true;
    bkl_sys::make_first_responder(*window, tv->view().get());
    // Plus 24, twice the 12 pt vertical inset, so the view holds all the laid-out text and both
    // insets.
    tv->view()->frame.height = tv->used_rect().height + 24;
    bkl_sys::scroll_by(*scroll, {0, -tv->view()->frame.height / 2});
    // The empty selection puts the caret halfway through the storage, where the typing benchmark
    // inserts.
    tv->set_selected_range({tv->storage().length() / 2, 0});
  }
};

// The shapes of one frame of the sticker, its layout already made (the idle repaint: caret blink).
void BM_DrawStickerFrame(benchmark::State& state) {
  auto env = ntv::attr::load_env();
  if (!env) return state.SkipWithError("editor faces not installed");
  Sticker s(std::move(*env));
  bkl_gui::Fonts fonts = bkl_gui::fixed_fonts();
  const ntv::kit::DrawOptions o = ntv::kit::editor_draw_options(s.theme, s.env.fonts);
  for (auto _ : state) {
    bkl_gui::ShapeList shapes;
    bkl_gui::Painter p{&shapes, &fonts};
    ntv::kit::draw_window(p, *s.window, o);
    benchmark::DoNotOptimize(shapes.data());
  }
}
BENCHMARK(BM_DrawStickerFrame)->Unit(benchmark::kMicrosecond);

// The first frame after the note is shown: the whole note laid out, then drawn.
void BM_LayoutAndDrawFirstFrame(benchmark::State& state) {
  auto env = ntv::attr::load_env();
  if (!env) return state.SkipWithError("editor faces not installed");
  Sticker s(std::move(*env));
  bkl_gui::Fonts fonts = bkl_gui::fixed_fonts();
  const ntv::kit::DrawOptions o = ntv::kit::editor_draw_options(s.theme, s.env.fonts);
  // Copied once, so each iteration can set the same text again and force a full layout.
  const bkl_sys::AttributedString text = s.tv->storage().attributed();
  for (auto _ : state) {
    s.tv->set_attributed_string(text);
    bkl_gui::ShapeList shapes;
    bkl_gui::Painter p{&shapes, &fonts};
    ntv::kit::draw_window(p, *s.window, o);
    benchmark::DoNotOptimize(shapes.data());
  }
}
BENCHMARK(BM_LayoutAndDrawFirstFrame)->Unit(benchmark::kMillisecond);

// A key typed in the middle of the note, then the frame that shows it.
void BM_TypeAndDrawFrame(benchmark::State& state) {
  auto env = ntv::attr::load_env();
  if (!env) return state.SkipWithError("editor faces not installed");
  Sticker s(std::move(*env));
  bkl_gui::Fonts fonts = bkl_gui::fixed_fonts();
  const ntv::kit::DrawOptions o = ntv::kit::editor_draw_options(s.theme, s.env.fonts);
  for (auto _ : state) {
    // The note grows by one "x" per iteration, at the caret.
    s.tv->insert_text(std::u16string_view(u"x"));
    bkl_gui::ShapeList shapes;
    bkl_gui::Painter p{&shapes, &fonts};
    ntv::kit::draw_window(p, *s.window, o);
    benchmark::DoNotOptimize(shapes.data());
  }
}
BENCHMARK(BM_TypeAndDrawFrame)->Unit(benchmark::kMillisecond);

}  // namespace
