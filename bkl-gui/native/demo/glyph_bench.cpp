// Time from a character never drawn before entering a window's text to the frame that shows its
// glyph being swapped, over uncommon Chinese characters typed one at a time, while a second
// window animates (its longest gap between paints shows whether rasterising froze it).
#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <chrono>
#include <string>
#include <vector>

#include "bkl_core/utf8.hpp"
#include "bkl_gui/ui.hpp"
#include "bkl_gui_native/native_app.hpp"

using namespace bkl_gui;

int main() {
  using clock = std::chrono::steady_clock;
  constexpr int SAMPLES = 40;
  constexpr char32_t FIRST = 0x9F80;  // uncommon ideographs, none of them in the windows' text
  GuiContext ctx(steady_clock(), fixed_fonts());
  std::string text = "typed: ";
  int typed = 0;
  bool waiting = false, typed_painted = false;
  // Typing starts a second after the windows first painted (their GL set-up is not measured).
  clock::time_point typed_at{}, next_type = clock::time_point::max();
  clock::time_point last_anim_paint{};
  double worst_gap_ms = 0;
  std::vector<double> latencies;

  auto typing_window = [&](Ui& ui) {
    ui.painter().rect_filled(ui.max_rect(), {}, Color32::from_hex(0xFFF4B8));
    ui.label(RichText{text, 16.0f});
    if (waiting) typed_painted = true;
    if (next_type == clock::time_point::max()) next_type = clock::now() + std::chrono::seconds(1);
  };
  auto animated_window = [&](Ui& ui) {
    auto now = clock::now();
    if (typed > 0 && last_anim_paint != clock::time_point{}) {
      worst_gap_ms = std::max(worst_gap_ms, std::chrono::duration<double, std::milli>(now - last_anim_paint).count());
    }
    last_anim_paint = now;
    float x = float(std::fmod(ctx.time() * 100.0, 200.0));
    ui.painter().rect_filled(ui.max_rect(), {}, Color32::from_hex(0xDDEEFF));
    ui.painter().circle_filled(Pos2{20 + x, 50}, 12, Color32::from_hex(0x2B5797));
    ui.ctx().request_repaint();
  };
  auto root = [&](Ui& ui) {
    ViewportOptions a;
    a.title = "bkl-glyph-typing";
    a.position = Pos2{40, 40};
    a.inner_size = Vec2{600, 120};
    a.decorations = false;
    ctx.show_viewport(a, typing_window);
    ViewportOptions b;
    b.title = "bkl-glyph-anim";
    b.position = Pos2{40, 220};
    b.inner_size = Vec2{260, 100};
    b.decorations = false;
    ctx.show_viewport(b, animated_window);
    auto now = clock::now();
    if (!waiting && typed < SAMPLES && now >= next_type) {
      bkl_core::utf8::append(text, FIRST + char32_t(typed));
      ++typed;
      waiting = true;
      typed_painted = false;
      typed_at = now;
      ctx.request_repaint_of(viewport_id_for_title("bkl-glyph-typing"));
    }
    ui.ctx().request_repaint_after(std::chrono::milliseconds(10));
  };
  native::RunOptions opts;
  opts.after_pass = [&](const native::PassStats& s) {
    if (waiting && typed_painted && !s.glyphs_waiting) {
      latencies.push_back(std::chrono::duration<double, std::milli>(clock::now() - typed_at).count());
      waiting = false;
      next_type = clock::now() + std::chrono::milliseconds(50);
    }
  };
  opts.keep_running = [&] { return typed < SAMPLES || waiting; };
  auto st = native::run(ctx, root, opts);
  if (!st) {
    fmt::print(stderr, "bkl_gui_glyph_bench: {}\n", st.error().text);
    return 1;
  }
  // BKL_BENCH_ALL=1 lists every sample in typing order.
  if (std::getenv("BKL_BENCH_ALL")) {
    for (double l : latencies) fmt::print("{:.1f} ", l);
    fmt::print("\n");
  }
  std::sort(latencies.begin(), latencies.end());
  fmt::print("unseen character to glyph on screen: median {:.2f} ms, max {:.2f} ms over {} characters\n",
             latencies[latencies.size() / 2], latencies.back(), latencies.size());
  fmt::print("animating window meanwhile: longest gap between paints {:.1f} ms\n", worst_gap_ms);
  return 0;
}
