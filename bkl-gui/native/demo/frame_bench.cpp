// Measures the native loop: the time to paint ten windows in one pass (each window repaints in
// every pass), then the CPU the loop uses while nothing asks for a repaint.
#include <fmt/core.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "bkl_gui/ui.hpp"
#include "bkl_gui_native/native_app.hpp"

using namespace bkl_gui;

namespace {

// The scheduler's exact run time of all threads; tick-sampled figures (getrusage, /proc) charge
// whole ticks to a loop that wakes on timer ticks and overstate it several times.
double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// An unset variable gives the fallback. A set value that is not a number gives 0 through atof, and
// BKL_BENCH_FRAMES=0 then ends the frame phase on its first pass with no samples.
double env_secs(const char* name, double fallback) {
  const char* v = std::getenv(name);
  return v ? std::atof(v) : fallback;
}

}  // namespace

int main() {
  constexpr int WINDOWS = 10;
  const int frames = int(env_secs("BKL_BENCH_FRAMES", 200));
  const double idle_secs = env_secs("BKL_BENCH_IDLE_SECS", 10);
  GuiContext ctx(steady_clock(), fixed_fonts());
  // While true, each window asks for another repaint every time it paints, so all ten keep
  // repainting. Clearing it lets the idle phase see only the loop's own wake-ups.
  bool busy = true;
  int counted = 0;
  std::vector<double> times;
  double idle_cpu0 = 0;
  int idle_passes = 0, idle_painted = 0;
  std::chrono::steady_clock::time_point idle_t0{};
  // after_pass moves this through its values in order, once per pass.
  enum class Phase { Warmup, Frames, Settle, Idle, Done } phase = Phase::Warmup;
  auto phase_start = std::chrono::steady_clock::now();

  auto window = [&](int i) {
    // i is captured by value for each window. busy is captured by reference, so every paint reads
    // its current value.
    return [&, i](Ui& ui) {
      Rect r = ui.max_rect();
      ui.painter().rect_filled(r, CornerRadius::same(i == 0 ? 12 : 0), Color32::from_hex(0xFFF4B8));
      ui.painter().rect_stroke(r, CornerRadius::same(i == 0 ? 12 : 0), Stroke{1, Color32::from_hex(0x8A6D1F)});
      ui.frame(Frame{Margin::same(12), {}, {}, {}}, [&](Ui& in) {
        in.label(RichText{fmt::format("Note {} · 便签 \U0001F4C5", i), 14.0f});
        in.label(RichText{"Buy milk, call the bank, write the weekly report", 13.0f});
        in.button("Done");
        for (int k = 0; k < 4; ++k) in.label(RichText{fmt::format("line {} of the body text", k), 13.0f});
      });
      if (busy) ui.ctx().request_repaint();
    };
  };

  auto root = [&](Ui&) {
    for (int i = 0; i < WINDOWS; ++i) {
      ViewportOptions o;
      o.title = fmt::format("bkl-bench-{}", i);
      // Five windows per row: i = 7 lands at x = 20 + 2*320 = 660, y = 40 + 1*240 = 280.
      o.position = Pos2{float(20 + (i % 5) * 320), float(40 + (i / 5) * 240)};
      o.inner_size = Vec2{300, 200};
      o.decorations = false;
      o.transparent = i == 0;
      ctx.show_viewport(o, window(i));
    }
  };

  native::RunOptions opts;
  opts.after_pass = [&](const native::PassStats& s) {
    auto now = std::chrono::steady_clock::now();
    double in_phase = std::chrono::duration<double>(now - phase_start).count();
    switch (phase) {
      case Phase::Warmup:
        // The first frames compile shaders and bake glyphs.
        if (s.painted == WINDOWS && !s.glyphs_waiting && ++counted > 20) {
          phase = Phase::Frames;
          counted = 0;
        }
        break;
      case Phase::Frames:
        // Passes that painted fewer than all ten windows give no sample.
        if (s.painted == WINDOWS) times.push_back(s.paint_ms);
        if (int(times.size()) >= frames) {
          busy = false;
          // Settle waits two seconds of wall time after repaint requests stop, so the CPU baseline
          // starts on a quiet loop.
          phase = Phase::Settle;
          phase_start = now;
        }
        break;
      case Phase::Settle:
        if (in_phase > 2.0) {
          phase = Phase::Idle;
          idle_cpu0 = cpu_seconds();
          idle_t0 = now;
        }
        break;
      case Phase::Idle:
        ++idle_passes;
        idle_painted += s.painted;
        // A quiet loop may run no pass for a long time, so keep_running also checks this deadline.
        if (std::chrono::duration<double>(now - idle_t0).count() >= idle_secs) phase = Phase::Done;
        break;
      case Phase::Done: break;
    }
  };
  opts.keep_running = [&] {
    if (phase == Phase::Idle && std::chrono::duration<double>(std::chrono::steady_clock::now() - idle_t0).count() >= idle_secs) {
      phase = Phase::Done;
    }
    return phase != Phase::Done;
  };
  double idle_wall = 0, idle_cpu = 0;
  auto st = native::run(ctx, root, opts);
  idle_wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - idle_t0).count();
  // The CPU reading is taken once run returns, so it includes whatever run does after keep_running
  // ends.
  idle_cpu = cpu_seconds() - idle_cpu0;
  if (!st) {
    fmt::print(stderr, "bkl_gui_frame_bench: {}\n", st.error().text);
    return 1;
  }
  std::sort(times.begin(), times.end());
  double avg = times.empty() ? 0 : std::accumulate(times.begin(), times.end(), 0.0) / double(times.size());
  // Takes the element at index floor(p*n), clamped to n-1. With 200 samples, p95 is element 190
  // and p50 is element 100.
  auto pct = [&](double p) { return times.empty() ? 0.0 : times[std::min(times.size() - 1, size_t(p * double(times.size())))]; };
  fmt::print("frame of {} windows: avg {:.2f} ms, p50 {:.2f} ms, p95 {:.2f} ms over {} frames\n", WINDOWS, avg, pct(0.5),
             pct(0.95), times.size());
  fmt::print("idle loop: {:.2f} % of one core over {:.1f} s ({} passes, {} window paints)\n",
             100.0 * idle_cpu / std::max(idle_wall, 1e-9), idle_wall, idle_passes, idle_painted);
  return 0;
}
