// One frame of the shell's window services over 20 sticker windows with nothing changed, on the
// recording fake: the cost of the services' own logic, without a window system.
#include <benchmark/benchmark.h>

#include "bkl_platform_mac/panels.hpp"
#include "bkl_platform_mac/transparency.hpp"
#include "bkl_platform_mac/win_identity.hpp"
#include "bkl_sys/system/fake.hpp"

namespace {

namespace bpm = bkl_platform_mac;

void BM_FrameOf20UnchangedStickersFake(benchmark::State& state) {
  bkl_sys::system::FakePlatform sys;
  std::vector<std::string> follow, pinned;
  for (int i = 0; i < 20; ++i) {
    std::string id = std::to_string(i);
    sys.add_window("bkl-sticky-" + id);
    if (i < 5) follow.push_back(id);
    if (i % 2 == 0) pinned.push_back("bkl-sticky-" + id);
  }
  sys.add_window("bkl-edgeboard");
  auto frame = [&] {
    sys.pump();
    bpm::panels::apply_follow_spaces_ids(sys, "bkl-sticky-", follow);
    bpm::panels::apply_noshare(sys, "bkl-sticky-", true);
    bpm::win_identity::check(sys);
    bpm::transparency::apply_window_transparency(sys, bpm::transparency::SHELL_PREFIXES);
    for (const auto& t : pinned) bpm::panels::set_always_on_top(sys, t, true);
    bpm::panels::make_non_activating_at(sys, "bkl-edgeboard", false);
  };
  frame();
  sys.clear_log();
  for (auto _ : state) frame();
  state.counters["writes"] = double(sys.log.size());
}
BENCHMARK(BM_FrameOf20UnchangedStickersFake)->Unit(benchmark::kMicrosecond);

}  // namespace
