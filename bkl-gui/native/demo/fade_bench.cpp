// A two-second fade of one sticker-like window: how many times it paints and how much CPU the
// process uses meanwhile. Prints "fade: <paints> paints in <s> s, <pct> % of one core".
#include <fmt/core.h>
#include <time.h>

#include <chrono>

#include "bkl_gui/ui.hpp"
#include "bkl_gui_native/native_app.hpp"

using namespace bkl_gui;

namespace {

// The scheduler's exact run time of all threads (see frame_bench).
double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace

int main() {
  using clock = std::chrono::steady_clock;
  GuiContext ctx(steady_clock(), fixed_fonts());
  enum class Phase { Warmup, Fading, Done } phase = Phase::Warmup;
  int fade_paints = 0;
  clock::time_point first_paint{}, fade_t0{};
  double cpu0 = 0, fade_secs = 0, fade_cpu = 0;

  auto window = [&](Ui& ui) {
    const float alpha = ui.ctx().animate_value(Id::of("bench-fade"), phase == Phase::Warmup ? 1.0f : 0.0f, 2.0);
    Painter p = ui.painter();
    p.set_opacity(alpha);
    Rect r = ui.max_rect();
    p.rect_filled(r, CornerRadius::same(10), Color32::from_hex(0xFFF4B8));
    p.text(r.min + Vec2{12, 12}, Align2::left_top(), "Fading note · 便签", FontId::proportional(14), Color32::from_hex(0x2B2723));
    if (phase == Phase::Warmup) {
      if (first_paint == clock::time_point{}) first_paint = clock::now();
    } else if (phase == Phase::Fading) {
      ++fade_paints;
      if (alpha <= 0.0f) {
        fade_secs = std::chrono::duration<double>(clock::now() - fade_t0).count();
        fade_cpu = cpu_seconds() - cpu0;
        phase = Phase::Done;
      }
    }
  };
  auto root = [&](Ui& ui) {
    ViewportOptions o;
    o.title = "bkl-fade";
    o.position = Pos2{60, 60};
    o.inner_size = Vec2{300, 200};
    o.decorations = false;
    ctx.show_viewport(o, window);
    ui.ctx().request_repaint_after(std::chrono::milliseconds(100));
    // The fade starts once the window has shown and settled.
    if (phase == Phase::Warmup && first_paint != clock::time_point{} &&
        clock::now() - first_paint > std::chrono::milliseconds(500)) {
      phase = Phase::Fading;
      fade_t0 = clock::now();
      cpu0 = cpu_seconds();
      ctx.request_repaint_of(viewport_id_for_title("bkl-fade"));
    }
  };
  native::RunOptions opts;
  opts.keep_running = [&] { return phase != Phase::Done; };
  auto st = native::run(ctx, root, opts);
  if (!st) {
    fmt::print(stderr, "bkl_gui_fade_bench: {}\n", st.error().text);
    return 1;
  }
  fmt::print("fade: {} paints in {:.2f} s, {:.1f} % of one core\n", fade_paints, fade_secs,
             100.0 * fade_cpu / std::max(fade_secs, 1e-9));
  return 0;
}
