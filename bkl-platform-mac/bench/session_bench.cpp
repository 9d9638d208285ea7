// The editor session's per-frame costs: the pump of idle stickers (every frame, every sticker),
// the pump that drains a keystroke and repairs, and the pause flush of a long note.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bkl_platform_mac/ntv/attr/fonts.hpp"
#include "bkl_platform_mac/ntv/session/host.hpp"
#include "bkl_sys/view/event.hpp"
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

// A keystroke as the user makes it, in a note of `range` lines: the key event goes to the
// editor's window, the text view changes the storage and tells the observers, the pump drains the
// change and runs the repairs, and after the typing pause the flush sends the note's Markdown.
// Each iteration types a letter at the start of the note and takes it back with BackSpace, each
// key followed by its pause and flush, so the note stays the same size. The cost should follow the
// edited paragraph: 5 lines and 5,000 lines should cost about the same.
void BM_KeystrokeThroughFlush(benchmark::State& state) {
  BenchRig rig;
  auto h = rig.attach("t", note(int(state.range(0))));
  (void)h.enter_edit(rig.theme);
  bkl_sys::Window* win = rig.windows.back().get();
  h.with_session([](EditorSession& s) { s.text_view->set_selected_range(bkl_sys::Range{0, 0}); });
  const auto key_then_pause = [&](const bkl_sys::Event& e) {
    rig.app.send_event(e);
    h.pump();
    *rig.clock += ntv::session::state::TYPING_PAUSE;
    h.pump();
    rig.ch.second.drain();
  };
  bkl_sys::Event letter;
  letter.type = bkl_sys::EventType::TextInput;
  letter.window = win;
  letter.characters = "x";
  const uint16_t bs = bkl_sys::keycode::DELETE;
  const bkl_sys::Event back = bkl_sys::Event::key_event(bkl_sys::EventType::KeyDown, {}, bkl_sys::implicit_key_flags(bs),
                                                        0, win, "", "", false, bs);
  const size_t before = h.with_session([](EditorSession& s) { return s.text_view->storage().length(); });
  for (auto _ : state) {
    key_then_pause(letter);
    key_then_pause(back);
  }
  const size_t after = h.with_session([](EditorSession& s) { return s.text_view->storage().length(); });
  if (after != before) state.SkipWithError("the keys did not reach the text");
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_KeystrokeThroughFlush)->Arg(5)->Arg(5000)->Unit(benchmark::kMicrosecond);

// The same keys without the pause: what each key costs while the user types on.
void BM_KeystrokeTyping(benchmark::State& state) {
  BenchRig rig;
  auto h = rig.attach("u", note(int(state.range(0))));
  (void)h.enter_edit(rig.theme);
  bkl_sys::Window* win = rig.windows.back().get();
  h.with_session([](EditorSession& s) { s.text_view->set_selected_range(bkl_sys::Range{0, 0}); });
  bkl_sys::Event letter;
  letter.type = bkl_sys::EventType::TextInput;
  letter.window = win;
  letter.characters = "x";
  const uint16_t bs = bkl_sys::keycode::DELETE;
  const bkl_sys::Event back = bkl_sys::Event::key_event(bkl_sys::EventType::KeyDown, {}, bkl_sys::implicit_key_flags(bs),
                                                        0, win, "", "", false, bs);
  for (auto _ : state) {
    rig.app.send_event(letter);
    h.pump();
    rig.app.send_event(back);
    h.pump();
    rig.ch.second.drain();
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_KeystrokeTyping)->Arg(5)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace
