// The cost of the window services on a real X server (run under scripts/desktop-rig.sh): one
// frame over 20 sticker windows with nothing changed, and the hot-spot sampler's CPU use.
#include <benchmark/benchmark.h>
#include <time.h>

#include "bkl_platform_mac/hotspot.hpp"
#include "rig.hpp"

using namespace winsvc_rig;

namespace {

struct Stickers {
  Toolkit tk;
  std::unique_ptr<bkl_sys::linux_x11::X11Platform> sys;
  std::vector<std::string> follow, pinned;

  bool open() {
    if (!tk.d) return false;
    auto p = bkl_sys::linux_x11::X11Platform::open({.windows = [this] { return tk.ids(); }});
    if (!p) return false;
    sys = std::move(*p);
    for (int i = 0; i < 20; ++i) {
      std::string id = std::to_string(i);
      tk.make("bkl-sticky-" + id, 20 + 30 * i, 20 + 20 * i, 220, 160);
      if (i < 5) follow.push_back(id);
      if (i % 2 == 0) pinned.push_back("bkl-sticky-" + id);
    }
    tk.make("bkl-edgeboard", 1276, 170, 4, 460);
    // The first frames apply everything; the window manager's answers come back as events.
    for (int i = 0; i < 10; ++i) {
      window_services_frame(*sys, follow, pinned);
      std::this_thread::sleep_for(30ms);
    }
    pump_until(*sys, [] { return false; }, 500ms);
    return true;
  }
};

void BM_FrameOf20UnchangedStickersX11(benchmark::State& state) {
  Stickers s;
  if (!s.open()) {
    state.SkipWithError("no X display");
    return;
  }
  auto before = s.sys->next_request_serial();
  for (auto _ : state) window_services_frame(*s.sys, s.follow, s.pinned);
  state.counters["x_requests_per_frame"] =
      double(s.sys->next_request_serial() - before) / double(std::max<benchmark::IterationCount>(1, state.iterations()));
}
BENCHMARK(BM_FrameOf20UnchangedStickersX11)->Unit(benchmark::kMicrosecond);

// One sample: the pointer read on its own connection (a round trip) and the screens.
void BM_HotSpotOneSample(benchmark::State& state) {
  Stickers s;
  if (!s.open()) {
    state.SkipWithError("no X display");
    return;
  }
  bkl_platform_mac::hotspot::Samples out;
  for (auto _ : state) bkl_platform_mac::hotspot::sample_and_store(*s.sys, out);
}
BENCHMARK(BM_HotSpotOneSample)->Unit(benchmark::kMicrosecond);

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The sampler's loop (sample, sleep 16 ms) for two seconds: CPU time over wall time, in per cent
// of one core.
void BM_HotSpotSamplerCpu(benchmark::State& state) {
  Stickers s;
  if (!s.open()) {
    state.SkipWithError("no X display");
    return;
  }
  double percent = 0;
  for (auto _ : state) {
    double cpu = 0;
    int samples = 0;
    auto wall0 = std::chrono::steady_clock::now();
    std::thread t([&] {
      bkl_platform_mac::hotspot::Samples out;
      double c0 = thread_cpu_seconds();
      auto end = std::chrono::steady_clock::now() + 2s;
      while (std::chrono::steady_clock::now() < end) {
        bkl_platform_mac::hotspot::sample_and_store(*s.sys, out);
        ++samples;
        std::this_thread::sleep_for(16ms);
      }
      cpu = thread_cpu_seconds() - c0;
    });
    t.join();
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    percent = 100.0 * cpu / wall;
    state.counters["samples"] = samples;
  }
  state.counters["cpu_percent_of_one_core"] = percent;
}
BENCHMARK(BM_HotSpotSamplerCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
