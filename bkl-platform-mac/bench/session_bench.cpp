// The editor session's per-frame costs: the pump of idle stickers (every frame, every sticker),
// the pump that drains a keystroke and repairs, and the pause flush of a long note.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bkl_platform_mac/ntv/attr/fonts.hpp"
#include "bkl_platform_mac/ntv/session/host.hpp"
#include "bkl_sys/view/window.hpp"

namespace {

namespace ntv = bkl_platform_mac::ntv;
using ntv::session::EditorSession;

struct BenchRig {
  bkl_sys::Application app{};
  std::shared_ptr<ntv::session::state::Instant> clock =
      std::make_shared<ntv::session::state::Instant>(std::chrono::seconds(1));
  std::pair<ntv::EventSender, ntv::EventReceiver> ch = ntv::session::state::event_channel();
  ntv::NtvHost host{};
  std::vector<bkl_sys::WindowPtr> windows{};
  ntv::NtvTheme theme{};

  BenchRig() {
    ntv::NtvKit kit;
    kit.app = &app;
    kit.env = ntv::attr::fixed_env();
    kit.now = [c = clock] { return *c; };
    host = ntv::NtvHost::create(kit);
  }
  ntv::EditorHandle attach(const std::string& id, const std::string& md) {
    auto w = bkl_sys::make_window("bkl-sticky-" + id, bkl_sys::Rect{0, 0, 400, 600});
    windows.push_back(w);
    auto h = *host.attach(w, id, md, theme, ch.first, nullptr, "");
    (void)h.set_bounds_px(0, 0, 400, 600);
    return h;
  }
};

std::string note(int lines) {
  std::string md;
  for (int i = 0; i < lines; ++i) {
    md += i % 4 == 0 ? "- [ ] task line with **bold** text\n" : i % 4 == 1 ? "plain text line of a note\n"
          : i % 4 == 2 ? "1. ordered item\n" : "> quoted words\n";
  }
  return md;
}

// Twenty open, previewing stickers, pumped once per frame after they settled.
void BM_PumpIdleStickers(benchmark::State& state) {
  BenchRig rig;
  std::vector<ntv::EditorHandle> hs;
  for (int i = 0; i < 20; ++i) hs.push_back(rig.attach("s" + std::to_string(i), note(20)));
  for (int f = 0; f < 10; ++f) {
    for (auto& h : hs) h.pump();
  }
  rig.ch.second.drain();
  for (auto _ : state) {
    for (auto& h : hs) h.pump();
  }
  state.SetItemsProcessed(state.iterations() * 20);
}
BENCHMARK(BM_PumpIdleStickers);

// One keystroke in a note of `range` lines: the pump drains it and runs the list repairs.
void BM_PumpAfterKeystroke(benchmark::State& state) {
  BenchRig rig;
  auto h = rig.attach("k", note(int(state.range(0))));
  (void)h.enter_edit(rig.theme);
  for (auto _ : state) {
    h.with_session([](EditorSession& s) {
      s.text_view->set_selected_range(bkl_sys::Range{3, 0});
      s.text_view->insert_text(u"x");
    });
    h.pump();
    rig.ch.second.drain();
  }
}
BENCHMARK(BM_PumpAfterKeystroke)->Arg(20)->Arg(200);

// The flush that ends a typing pause: the whole note read back and serialised.
void BM_PauseFlush(benchmark::State& state) {
  BenchRig rig;
  auto h = rig.attach("f", note(int(state.range(0))));
  (void)h.enter_edit(rig.theme);
  for (auto _ : state) {
    h.with_session([](EditorSession& s) {
      s.core.dirty_since = s.now();
      s.flush();
    });
  }
}
BENCHMARK(BM_PauseFlush)->Arg(20)->Arg(200);

}  // namespace
